// The table of children that an interrupt ends: each keeps its own kind,
// and a full table says so.
#include "vdm/run/interrupt.h"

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
  int noted = 2;
  for (pid_t pid = base + 3; note_child(pid, ChildKind::kProgram); ++pid) ++noted;
  EXPECT_EQ(noted, 256);
  forget_all_children();
  EXPECT_EQ(signal_for_child(base + 1), 0);
}

TEST(InterruptTest, DosRunsAreNotedByTheirPidfdsAndAFullTableSaysSo) {
  // Descriptor numbers only, 0 among them: the table records them.
  EXPECT_FALSE(note_dos_run(-1));
  int noted = 0;
  for (int fd = 0; note_dos_run(fd); ++fd) ++noted;
  EXPECT_EQ(noted, 16);
  forget_dos_run(0);
  EXPECT_TRUE(note_dos_run(100));   // 0's slot is free again
  EXPECT_FALSE(note_dos_run(101));  // and then none is
  forget_all_children();
  EXPECT_TRUE(note_dos_run(0));
  forget_all_children();
}
