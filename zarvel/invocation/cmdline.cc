#include "zarvel/invocation/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/crt.h"
#include "platform/os2.h"
#include "zarvel/run/runstate.h"

namespace {

// A title longer than this is cut and marked with "...".
constexpr size_t kTitleLength = 50;

// Only a backslash counts as the final separator.
std::string with_backslash(const char* dir) {
  std::string text = dir;
  if (text.empty() || text.back() != '\\') text += '\\';
  return text;
}

void take_settings_file(const char* name) {
  PgmSettingsFile = name;
  if (crt::access(PgmSettingsFile.c_str(), 0) != 0)
    fail_run("%s: Cannot access %s.\n", Exename.c_str(), PgmSettingsFile.c_str());
  Opt_settings = 1;
}

// Handles the options; returns the index of the command's first argument.
int process_options(int argc, char* argv[]) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* value = argv[i] + 2;
    switch (argv[i][1]) {
      case 'v':
        Opt_visible = 1;
        break;
      case 'f':
        Opt_foreground = 1;
        break;
      case 's':
        take_settings_file(value);
        break;
      case 't':
        Tempdir = with_backslash(value);
        break;
      default:  // other letters, and "-" alone, are skipped
        break;
    }
  }
  return i;
}

const char kUsageFormat[] =
    "Usage: %s [-v] [-f] [-sdos_settings_filename] [-ttemp_dir_name] dos_command\n";

// What --help and --version print goes to standard output, and the run
// ends with 0, as a user asking for it expects; only a failed write fails.
[[noreturn]] void end_informed() {
  bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!written) fail_run("%s: Cannot write to standard output.\n", Exename.c_str());
  cleanup();
  end_run(0);
}

[[noreturn]] void print_help() {
  std::printf(kUsageFormat, Exename.c_str());
  std::printf(
      "Runs dos_command in a DOS session of its own: its output comes out on standard\n"
      "output and its exit code is the exit status.\n"
      "  -v        make the DOS session visible\n"
      "  -f        start the DOS session in the foreground\n"
      "  -sFILE    hand the DOS session the DOS settings in FILE\n"
      "  -tDIR     write the batch file into DIR\n"
      "  --help    show this text; --version shows the version\n"
      "See zarvel(1).\n");
  end_informed();
}

[[noreturn]] void print_version() {
  std::printf("zarvel %s\n", ZARVEL_VERSION);
  end_informed();
}

std::string make_title(const std::string& command) {
  if (command.size() <= kTitleLength) return command;
  return command.substr(0, kTitleLength) + "...";
}

}  // namespace

void process_cmdline(int argc, char* argv[]) {
  Opt_visible = 0;
  Opt_settings = 0;
  Opt_foreground = 0;
  if (argc <= 1) usage();
  // Only these two exact invocations; "--help x" is a DOS command.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) print_help();
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) print_version();
  int first = process_options(argc, argv);
  if (first >= argc) usage();
  std::string text;
  for (int i = first; i < argc; ++i) {
    text += argv[i];
    text += ' ';
  }
  // A line break or Ctrl-Z would end the batch file's line early and
  // start another command of the caller's choosing.
  if (text.find_first_of("\r\n\x1a") != std::string::npos)
    fail_run(
        "%s: The DOS command holds a line break or a Ctrl-Z, which a batch file cannot "
        "carry.\n",
        Exename.c_str());
  PgmTitle = make_title(text);
  Command = text;
}

void usage() {
  std::fprintf(stderr, kUsageFormat, Exename.c_str());
  cleanup();
  end_run(-1);
}

std::string get_tempdir() {
  for (const char* name : {"ZARVEL_TEMP", "TEMP", "TMP"}) {
    PCSZ value;
    if (DosScanEnv(name, &value) == NO_ERROR) return with_backslash(value);
  }
  // Nowhere named: not the current directory, where others of its group
  // (or DIR) would see the batch file, but a directory of the run's own.
  std::string own = crt::private_tempdir();
  if (own.empty())
    fail_run("%s: No private directory for the batch file could be made.\n", Exename.c_str());
  return own;
}

void check_tempdir() {
  // The DOS session reads the batch path with drives of its own, where C:
  // is the current directory and another letter is no host directory.
  if (Tempdir.size() >= 2 && Tempdir[1] == ':' && Tempdir[0] != 'C' && Tempdir[0] != 'c')
    fail_run(
        "%s: The batch directory %s is not a host directory: name it with -t as one (/tmp).\n",
        Exename.c_str(), Tempdir.c_str());
  if (crt::check_private_dir(Tempdir.c_str()) != 0)
    fail_run(
        "%s: The batch file needs a directory of your own: name one with -t or "
        "ZARVEL_TEMP.\n",
        Exename.c_str());
}
