// The session start record.
#include "zarvel/session/startdata.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/logic/logic_support.h"
#include "zarvel/run/runstate.h"

namespace {

// Sets the run state that setup_startdata reads and returns the record it makes. The 0xAB fill
// makes a field that was left unset differ from the zero or null the tests expect. The record is
// returned by value with its pointers, so the strings they lead to must outlive this function.
STARTDATA filled(int visible, int foreground) {
  reset_run_state();
  Opt_visible = visible;
  Opt_foreground = foreground;
  PgmTitle = "dir /w ";
  Batname = "C:\\TMP\\n1234.bat";
  STARTDATA start;
  std::memset(&start, 0xAB, sizeof start);
  setup_startdata(&start);
  return start;
}

}  // namespace

TEST(StartdataTest, DescribesAnIndependentWindowedDosSession) {
  STARTDATA s = filled(0, 0);
  EXPECT_EQ(s.Length, 60);
  EXPECT_EQ(s.Related, SSF_RELATED_INDEPENDENT);
  EXPECT_EQ(s.FgBg, SSF_FGBG_BACK);
  EXPECT_EQ(s.TraceOpt, SSF_TRACEOPT_NONE);
  EXPECT_STREQ(s.PgmTitle, "dir /w ");
  EXPECT_EQ(s.PgmName, nullptr);
  // The inputs are "/c " and Batname, and PgmCmdLine must hold the same text.
  EXPECT_STREQ(reinterpret_cast<char*>(s.PgmInputs), "/c C:\\TMP\\n1234.bat");
  EXPECT_EQ(PgmCmdLine, "/c C:\\TMP\\n1234.bat");
  EXPECT_EQ(s.TermQ, nullptr);
  // Opt_settings stays as reset_run_state leaves it, so there is no settings block here.
  EXPECT_EQ(s.Environment, nullptr);
  EXPECT_EQ(s.InheritOpt, SSF_INHERTOPT_PARENT);
  EXPECT_EQ(s.SessionType, SSF_TYPE_WINDOWEDVDM);
  EXPECT_EQ(s.IconFile, nullptr);
  EXPECT_EQ(s.PgmHandle, 0u);
  EXPECT_EQ(s.PgmControl, SSF_CONTROL_INVISIBLE);
  EXPECT_EQ(s.InitXPos, 30);
  EXPECT_EQ(s.InitYPos, 40);
  EXPECT_EQ(s.InitXSize, 200);
  EXPECT_EQ(s.InitYSize, 140);
  EXPECT_EQ(s.Reserved, 0);
  // This compares addresses: the record must point at ObjBuf itself.
  EXPECT_EQ(s.ObjectBuffer, ObjBuf);
  EXPECT_EQ(s.ObjectBuffLen, 100u);
}

TEST(StartdataTest, EachOptionChangesOnlyItsField) {
  STARTDATA none = filled(0, 0);
  STARTDATA both = filled(1, 1);
  STARTDATA visible = filled(1, 0);
  STARTDATA fore = filled(0, 1);
  EXPECT_EQ(both.FgBg, SSF_FGBG_FORE);
  EXPECT_EQ(both.PgmControl, SSF_CONTROL_VISIBLE);
  // With one option set, the other option's field must equal that of the record made with neither,
  // which shows that the two do not affect each other.
  EXPECT_EQ(visible.FgBg, none.FgBg);
  EXPECT_EQ(visible.PgmControl, SSF_CONTROL_VISIBLE);
  EXPECT_EQ(fore.FgBg, SSF_FGBG_FORE);
  EXPECT_EQ(fore.PgmControl, none.PgmControl);
  for (const STARTDATA& s : {both, visible, fore}) {
    EXPECT_EQ(s.Length, 60);
    EXPECT_EQ(s.SessionType, SSF_TYPE_WINDOWEDVDM);
  }
}

TEST(StartdataTest, SettingsFileBecomesTheEnvironment) {
  TempDir dir;
  write_file(dir.file("s"), "DOS_SHELL=x\r\nEMS_MEMORY_LIMIT=0\r\n");
  reset_run_state();
  Opt_settings = 1;
  PgmSettingsFile = dir.file("s");
  Batname = "n1.bat";
  STARTDATA s;
  setup_startdata(&s);
  // ASSERT stops the test here on null, since the next check reads through the pointer.
  ASSERT_NE(s.Environment, nullptr);
  // The count is needed because the block holds NULs: the second string starts at offset 12, after
  // "DOS_SHELL=x" and its NUL.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.Environment), 33),
            std::string("DOS_SHELL=x\0EMS_MEMORY_LIMIT=0\0\0", 33));
}
