// The table of children that an interrupt ends: each keeps its own kind,
// and a full table says so.
#include "vdm/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

TEST(InterruptTest, EachChildKeepsItsKindAndAFullTableSaysSo) {
  // Pids that name no process of ours: the table only records them.
  const pid_t base = 4000000;
  EXPECT_TRUE(note_child(base, ChildKind::kProcessor));
  EXPECT_TRUE(note_child(base + 1, ChildKind::kProgram));
  // Noting the program did not turn the processor into one.
  EXPECT_EQ(signal_for_child(base), SIGTERM);
  EXPECT_EQ(signal_for_child(base + 1), SIGKILL);
  forget_child(base);
  EXPECT_EQ(signal_for_child(base), 0);
  EXPECT_TRUE(note_child(base + 2, ChildKind::kProcessor));
  EXPECT_EQ(signal_for_child(base + 1), SIGKILL);
  EXPECT_EQ(signal_for_child(base + 2), SIGTERM);
  // A DOS run is sent no signal: its runner gives it DOS's Ctrl-Break.
  EXPECT_TRUE(note_child(base + 3, ChildKind::kDosRun));
  EXPECT_EQ(signal_for_child(base + 3), 0);
  forget_child(base + 3);
  int noted = 2;
  for (pid_t pid = base + 3; note_child(pid, ChildKind::kProgram); ++pid) ++noted;
  EXPECT_EQ(noted, 256);
  forget_all_children();
  EXPECT_EQ(signal_for_child(base + 1), 0);
}
