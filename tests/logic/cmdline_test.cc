// Command line, session title and temporary directory.
#include "zarvel/invocation/cmdline.h"

#include <gtest/gtest.h>

#include "tests/logic/logic_support.h"
#include "zarvel/run/runstate.h"

namespace {

const char kUsage[] =
    "Usage: zarvel [-v] [-f] [-sdos_settings_filename] [-ttemp_dir_name] dos_command\n";

// Takes the arguments without the program name, which is put in before any pointer is gathered, as
// inserting later would move the strings. The argv entries point into this function's own copy, so
// they are writable and last until process_cmdline returns.
void parse(std::vector<std::string> args) {
  args.insert(args.begin(), "zarvel");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  process_cmdline(static_cast<int>(args.size()), argv.data());
}

class CmdlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    Exename = "zarvel";
  }
};

}  // namespace

TEST_F(CmdlineTest, OptionsAndCommandText) {
  TempDir dir;
  write_file(dir.file("s.txt"), "");
  std::string s = "-s" + dir.file("s.txt");
  // Each word gets a blank after it, so even an empty word counts as the start of the command and
  // ends the options. Only the first letter of an option is looked at: -vf sets visible but not
  // foreground. Unknown options, -V among them, are skipped. Of two -t the last wins, and a
  // backslash is added unless the name ends in one; a slash does not count, so /tmp/ becomes
  // /tmp/\.
  struct Case {
    std::vector<std::string> args;
    int visible, foreground, settings;
    std::string tempdir, command;
  } cases[] = {
      {{"dir", "/w"}, 0, 0, 0, "", "dir /w "},
      {{"-v", "-f", "dir"}, 1, 1, 0, "", "dir "},
      {{"-vf", "dir"}, 1, 0, 0, "", "dir "},
      {{"-V", "-x", "-", "dir"}, 0, 0, 0, "", "dir "},
      {{"dir", "-v"}, 0, 0, 0, "", "dir -v "},
      {{"-t", "dir"}, 0, 0, 0, "\\", "dir "},
      {{"-tC:\\TMP\\", "dir"}, 0, 0, 0, "C:\\TMP\\", "dir "},
      {{"-t/tmp/", "dir"}, 0, 0, 0, "/tmp/\\", "dir "},
      {{"-tA", "-tB", "dir"}, 0, 0, 0, "B\\", "dir "},
      {{s, "type", "x"}, 0, 0, 1, "", "type x "},
      {{"", "dir"}, 0, 0, 0, "", " dir "},
      {{"-v", ""}, 1, 0, 0, "", " "},
      {{"echo", "two  blanks", "100%"}, 0, 0, 0, "", "echo two  blanks 100% "},
  };
  for (const Case& c : cases) {
    // The options are globals that outlast a call: without this, the -v of one case would still be
    // set in the -V case, which expects 0.
    reset_run_state();
    parse(c.args);
    std::string label = c.args[0] + "...";
    EXPECT_EQ(Opt_visible, c.visible) << label;
    EXPECT_EQ(Opt_foreground, c.foreground) << label;
    EXPECT_EQ(Opt_settings, c.settings) << label;
    EXPECT_EQ(Tempdir, c.tempdir) << label;
    EXPECT_EQ(Command, c.command) << label;
    // All these commands are at most 50 characters long, so the title is the whole text.
    EXPECT_EQ(PgmTitle, c.command) << label;
  }
}

TEST_F(CmdlineTest, TitleIsCutAfter50Characters) {
  std::string fifty(49, 'a');  // with its blank: 50
  parse({fifty});
  EXPECT_EQ(PgmTitle, fifty + " ");
  // 50 characters and the blank make 51, one too many: the title keeps the first 50 and gets three
  // dots, 53 in all, while the command stays whole.
  parse({fifty + "b"});
  EXPECT_EQ(Command, fifty + "b ");
  EXPECT_EQ(PgmTitle, fifty + "b...");
  EXPECT_EQ(PgmTitle.size(), 53u);
}

TEST_F(CmdlineTest, UnusableInvocationsPrintUsage) {
  std::vector<std::vector<std::string>> cases = {{}, {"-v", "-f"}, {"-t"}};
  for (const auto& args : cases) {
    // Usage ends the process, so the call is made in a child, whose status and output can be
    // looked at.
    ChildRun run = run_with_fake({}, [&] {
      Exename = "zarvel";
      parse(args);
    });
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, kUsage);
    // usage cleans up, and at this point there is nothing to remove.
    EXPECT_TRUE(calls(run, "DosDisConnectNPipe").empty());
    EXPECT_TRUE(calls(run, "DosDelete").empty());
  }
}

TEST_F(CmdlineTest, HelpAndVersionAloneGoToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string out_begins;
  } cases[] = {
      {{"--help"}, kUsage},
      {{"--version"}, "zarvel " ZARVEL_VERSION "\n"},
  };
  for (const Case& c : cases) {
    ChildRun run = run_with_fake({}, [&] {
      Exename = "zarvel";
      parse(c.args);
    });
    EXPECT_EQ(run.status, 0) << c.args[0];
    // Only the beginning is compared, so more text may follow the usage line.
    EXPECT_EQ(run.out.substr(0, c.out_begins.size()), c.out_begins) << c.args[0];
    EXPECT_EQ(run.err, "") << c.args[0];
  }
  // Anywhere else the option rules hold as before: an unknown option.
  parse({"--help", "me"});
  EXPECT_EQ(Command, "me ");
  ChildRun run = run_with_fake({}, [&] {
    Exename = "zarvel";
    parse({"-v", "--version"});
  });
  // Next to another option --version is no request of its own but an unknown option, which leaves
  // no command.
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, kUsage);
}

TEST_F(CmdlineTest, SettingsFileMustExist) {
  TempDir dir;
  struct Case {
    // With a bare -s the name is empty: the first message says so in words, and the second has
    // nothing between "access " and the full stop.
    std::string arg, message;
  } cases[] = {
      {"-s", "zarvel: an empty name: No such file or directory\nzarvel: Cannot access .\n"},
      {"-s" + dir.file("missing"), "zarvel: " + dir.file("missing") +
                                       ": No such file or directory\nzarvel: Cannot access " +
                                       dir.file("missing") + ".\n"},
  };
  for (const Case& c : cases) {
    ChildRun run = run_with_fake({}, [&] {
      Exename = "zarvel";
      parse({c.arg, "dir"});
    });
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, c.message);
  }
  // A directory exists, so it passes here (reading it fails later).
  parse({"-s" + dir.path(), "dir"});
  EXPECT_EQ(Opt_settings, 1);
  EXPECT_EQ(PgmSettingsFile, dir.path());
}

TEST(TempdirTest, FirstSetVariableWins) {
  // A variable that is set but empty still wins: an empty ZARVEL_TEMP gives a lone backslash and
  // not /t. With none set, the private directory from the script is the answer.
  struct Case {
    std::map<std::string, std::string> env;
    std::string dir;
  } cases[] = {
      {{}, "\\private\\"},
      {{{"TEMP", "C:\\TMP\\"}}, "C:\\TMP\\"},
      {{{"TMP", "C:\\T"}}, "C:\\T\\"},
      {{{"ZARVEL_TEMP", "/z"}, {"TEMP", "/t"}, {"TMP", "/m"}}, "/z\\"},
      {{{"TEMP", "/t/"}, {"TMP", "/m"}}, "/t/\\"},
      {{{"ZARVEL_TEMP", ""}, {"TEMP", "/t"}}, "\\"},
  };
  for (const Case& c : cases) {
    fake::Script script;
    script.env = c.env;
    script.private_tempdir = "\\private\\";
    fake::reset(script);
    EXPECT_EQ(get_tempdir(), c.dir);
  }
  // The variables are asked for in this order, and no further than needed.
  fake::Script script;
  // TEMP is the second name asked for, so a lookup of TMP would show up as a third journal entry.
  script.env = {{"TEMP", "x"}};
  fake::reset(script);
  get_tempdir();
  EXPECT_EQ(fake::journal(),
            (std::vector<std::string>{"DosScanEnv ZARVEL_TEMP", "DosScanEnv TEMP"}));
}
