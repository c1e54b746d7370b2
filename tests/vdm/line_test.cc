// zarvel-vdm's tokenizer: pipes, redirections, command words, batch
// arguments; and its variable expansion and program lookup.
#include "vdm/read/line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/child.h"
#include "vdm/read/expand.h"
#include "vdm/run/lookup.h"
#include "vdm/state/drives.h"

namespace {

// A command shown as "text" followed by its redirections, "[>>& name]".
std::string show(const Command& c) {
  // The text goes between quotes so that the blanks left around a removed redirection count in the
  // comparison. The input flag is looked at first, so append shows only for output: an appending
  // one to x.txt reads " [>> x.txt]".
  std::string s = "'" + c.text + "'";
  for (const Redirection& r : c.redirections)
    s += std::string(" [") +
         (r.input    ? "<"
          : r.append ? ">>"
                     : ">") +
         (r.with_stderr ? "&" : "") + " " + r.name + "]";
  return s;
}

}  // namespace

// Taking out a redirection removes its operator and name but not the blanks around them: "prog >>&
// log <in" leaves one blank before ">>&" and one after "log", hence 'prog  ' with two. Quotes hide
// operators and stay in the command's text, yet are dropped from a redirection's name.
TEST(ParseLineTest, TakesOutRedirectionsAndSplitsPipes) {
  struct Case {
    std::string line;
    std::vector<std::string> commands;  // empty: a syntax error
  } cases[] = {
      {"dir /w  >& \\PIPE\\n1234", {"'dir /w  ' [>& \\PIPE\\n1234]"}},
      {"echo %? > \\PIPE\\en1234", {"'echo %? ' [> \\PIPE\\en1234]"}},
      {"echo a>>x.txt", {"'echo a' [>> x.txt]"}},
      {"prog >>& log <in", {"'prog  ' [>>& log] [< in]"}},
      {"sort<in>out", {"'sort' [< in] [> out]"}},
      {"echo \"a > b | c\"", {"'echo \"a > b | c\"'"}},
      {"type > \"my file\"", {"'type ' [> my file]"}},
      {"a | b|c", {"'a '", "' b'", "'c'"}},
      {"echo x | sort > out", {"'echo x '", "' sort ' [> out]"}},
      {"", {"''"}},
      {"   ", {"'   '"}},
      // A quote that nothing closes hides nothing.
      {"echo \"unbalanced > x", {"'echo \"unbalanced ' [> x]"}},
      {"echo >", {}},
      {"echo > | x", {}},
      {"echo <   ", {}},
      {"| sort", {}},
      {"echo a |", {}},
      {"a || b", {}},
  };
  for (const Case& c : cases) {
    std::vector<Command> commands;
    std::string error;
    bool ok = parse_line(c.line, &commands, &error);
    // An empty list stands for a refused line, so a line that is accepted must list at least one
    // command. That is why blank lines expect one command of blank text and not none.
    EXPECT_EQ(ok, !c.commands.empty()) << c.line;
    if (!ok) {
      EXPECT_EQ(error, "Syntax error");
      continue;
    }
    // Comparing the shown strings checks the number of pipe stages, their order and their
    // redirections at once, and a failure prints them readably.
    std::vector<std::string> shown;
    for (const Command& command : commands) shown.push_back(show(command));
    EXPECT_EQ(shown, c.commands) << c.line;
  }
}

// The tail keeps the character that ended the word, while leading blanks and the quotes around a
// quoted word are lost. A dot or slash does not end every word: "echo.hello" is cut at its dot but
// "exit.bat" is whole, and "cl/c" is cut at its slash but "/usr/bin/printf" is whole.
TEST(SplitCommandTest, EndsTheWordWhereDosDoes) {
  struct Case {
    std::string text, word, tail;
  } cases[] = {
      {"dir /w", "dir", " /w"},
      {"dir/w", "dir", "/w"},
      {"ECHO.", "ECHO", "."},
      {"echo:x", "echo", ":x"},
      {"cd..", "cd", ".."},
      {"cd\\", "cd", "\\"},
      {"  \techo hi", "echo", " hi"},
      {"/usr/bin/printf x", "/usr/bin/printf", " x"},
      {"./run.sh a", "./run.sh", " a"},
      {"C:\\BIN\\TOOL.EXE /x", "C:\\BIN\\TOOL.EXE", " /x"},
      {"\"my prog\" a b", "my prog", " a b"},
      {"\"unclosed", "unclosed", ""},
      {"prog.v2 x", "prog.v2", " x"},
      {"exit.bat 1", "exit.bat", " 1"},
      {"echo.hello", "echo", ".hello"},
      {"PATH=C:\\TC\\BIN;%PATH%", "PATH", "=C:\\TC\\BIN;%PATH%"},
      {"CALL TELL;1 2", "CALL", " TELL;1 2"},
      {"TELL;1 2", "TELL", ";1 2"},
      {"cl/c hello.c", "cl", "/c hello.c"},
      {"TOOLS\\CL hello.c", "TOOLS\\CL", " hello.c"},
      {"HELLO.EXE x", "HELLO.EXE", " x"},
      {"set,x=1", "set", ",x=1"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string word, tail;
    split_command(c.text, &word, &tail);
    EXPECT_EQ(word, c.word) << c.text;
    EXPECT_EQ(tail, c.tail) << c.text;
  }
}

TEST(SplitBatchArgsTest, SeparatorsAndQuotes) {
  using V = std::vector<std::string>;
  // Runs of separators make no empty arguments. The list needs its parentheses because the
  // preprocessor would otherwise split the macro's arguments at the commas within the braces.
  EXPECT_EQ(split_batch_args(" a b,c;d=e\tf "), (V{"a", "b", "c", "d", "e", "f"}));
  // Quotes keep the blank inside one argument and stay part of it, unlike those split_command
  // takes off a command word.
  EXPECT_EQ(split_batch_args("\"a b\" c"), (V{"\"a b\"", "c"}));
  EXPECT_EQ(split_batch_args(""), V{});
}

TEST(ExpandTest, ParametersVariablesAndPercentSigns) {
  Environment env = {"HOME=/root", "ZV_EXPAND=value", "ZARVEL_PIPE_DIR=/p", "ML=a\nb"};
  Batch b;
  // The first parameter is the batch file's own name, which %0 gives and %* leaves out.
  b.params = {"t.bat", "one", "two"};
  struct Case {
    std::string line, expanded;
  } cases[] = {
      {"echo %0 %1 %2 [%3]", "echo t.bat one two []"},
      {"%*", "one two"},
      {"rc=%?", "rc=7"},
      {"%ZV_EXPAND% %zv_expand% [%ZV_UNSET_VAR%]", "value value []"},
      // zarvel's own and a value DOS cannot hold are none of DOS's.
      {"[%HOME%][%ZARVEL_PIPE_DIR%][%ML%][%=%]", "[/root][][][]"},
      {"100%%", "100%"},
      {"100%", "100"},
      {"a % b", "a  b"},
      {"%NOCLOSE here", "NOCLOSE here"},
      {"%%1 %%%1", "%1 %one"},
      {"", ""},
  };
  // The 7 is the exit code that %? turns into. Percent signs are taken from left to right: in
  // "%%%1" the first two make one "%", and the rest is parameter 1, giving "%one".
  for (const Case& c : cases) EXPECT_EQ(expand_batch_line(c.line, b, 7, env), c.expanded) << c.line;
  // With a shift of one, %0 is "one", %1 is "two" and %2 is past the end, so its two neighbouring
  // blanks meet in the result. %* moves along too and leaves only "two".
  b.shift = 1;
  EXPECT_EQ(expand_batch_line("%0 %1 %2 %*", b, 0, env), "one two  two");
}

TEST(LookupTest, DosPathValues) {
  using V = std::vector<std::string>;
  // C: is the host's root here; D: is no drive, so no directory.
  std::string cwd = std::filesystem::current_path();
  // The change of directory comes before init_drives, since the paths expected below need C: to be
  // the host's root.
  ASSERT_EQ(::chdir("/"), 0);
  init_drives(DosSettings());
  EXPECT_EQ(path_dirs("C:\\ZVDOS;C:\\ZVBIN\\;"), (V{"/ZVDOS", "/ZVBIN"}));
  EXPECT_EQ(path_dirs("C:\\ZVDOS"), V{"/ZVDOS"});
  // Directories match in any case, as DOS's do.
  EXPECT_EQ(path_dirs("C:\\BIN"), V{"/bin"});
  // A host path passes through unchanged, and the blank after a semicolon is not part of the next
  // directory.
  EXPECT_EQ(path_dirs("/opt/dos; C:\\X"), (V{"/opt/dos", "/X"}));
  // A directory on a missing drive still takes up an entry, whereas an empty value has no entries.
  EXPECT_EQ(path_dirs("D:\\BIN"), V{""});
  EXPECT_EQ(path_dirs(""), V{});
  // Directory and drives belong to the whole process, so both are put back for the tests that
  // follow.
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  init_drives(DosSettings());
}

TEST(LookupTest, CurrentDirectoryFirstThenPath) {
  TempDir here, first, second;
  auto make = [](const std::string& path, bool executable) {
    write_file(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), executable ? 0755 : 0644);
  };
  // "tool" is in both directories to show that the earlier one on the host PATH wins. "plain"
  // lacks the execute bit and so is no host program, but "job.BAT" lacks it too and is still found
  // as a batch file.
  make(first.file("tool"), true);
  make(second.file("tool"), true);
  make(second.file("other"), true);
  make(first.file("plain"), false);
  make(second.file("job.BAT"), false);
  make(here.file("local"), true);
  // Host programs along the host PATH, DOS ones and batch files along the
  // DOS PATH: the two are kept apart.
  const std::string host_path = first.path() + ":" + second.path();
  // Only the second directory is on the DOS PATH, which leaves hidden.bat in the first out of
  // reach.
  const std::string dos_path = second.path();
  make(first.file("hidden.bat"), false);
  std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(::chdir(here.path().c_str()), 0);
  struct Case {
    std::string name;
    CommandKind kind;
    std::string path;
  } cases[] = {
      {"tool", CommandKind::kHost, first.file("tool")},
      {"other", CommandKind::kHost, second.file("other")},
      {"plain", CommandKind::kNotFound, ""},
      {"job", CommandKind::kBatch, second.file("job.BAT")},
      {"job.BAT", CommandKind::kBatch, second.file("job.BAT")},
      {"local", CommandKind::kHost, "./local"},
      {second.file("other"), CommandKind::kHost, second.file("other")},
      {"missing", CommandKind::kNotFound, ""},
      // A batch file in a host PATH directory only is not found.
      {"hidden", CommandKind::kNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(find_command(c.name, dos_path, host_path, &path), c.kind) << c.name;
    // What the path holds after a failed lookup is left open.
    if (c.kind != CommandKind::kNotFound) {
      EXPECT_EQ(path, c.path) << c.name;
    }
  }
  // In the current directory, a same-named program comes before PATH's.
  make(here.file("tool"), true);
  std::string path;
  // The same call found the first directory's "tool" in the loop above, so this also shows that a
  // lookup notices files made since the last one.
  EXPECT_EQ(find_command("tool", dos_path, host_path, &path), CommandKind::kHost);
  EXPECT_EQ(path, "./tool");
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}
