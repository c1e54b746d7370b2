// The differential soak: random sequences of DOS programs that change the
// machine, probe it, write, read and exit with codes, alone and in DOS-to-
// DOS and host pipelines, warm and cold, as many at once as there are
// cores, with engines stopped and their processes killed meanwhile, and
// runs interrupted or killed outright. Every probe must be the cold one,
// every output byte-exact and every exit code right; a run that was itself
// interrupted ends by its signal, never with other bytes; nothing is left
// at the end.
//
// ZARVEL_SOAK_SECONDS sets how long (default 60); ZARVEL_SOAK_JOBS how many
// runs go at once (default: the cores). scripts/soak.sh runs it longer.
// On a difference the run's directory is kept and the way to run it again
// printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/live.h"

namespace {

int env_number(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

struct Soak {
  TempDir pipes, tmp;
  std::string cold_probe;
  bool real_programs = false;  // the DOS toolchain of ../shared/dos-repro
  int sort_status = 0;

  ProgramRun zarvel(const std::string& dir, const std::string& settings,
                    const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"-s" + settings};
    all.insert(all.end(), args.begin(), args.end());
    return zarvel_in(ZARVEL_BIN, all, pipes.path(), tmp.path(), dir);
  }
};

// One step of a worker; false with *what set when its result was wrong.
bool step(const Soak& soak, const std::string& dir, std::mt19937& rng, std::string* what) {
  bool warm = rng() % 4 != 0;
  std::string settings = dir + (warm ? "/warm.txt" : "/cold.txt");
  auto expect = [&](const std::vector<std::string>& args, const std::string& out, int status,
                    const std::string& input = "/dev/null", const std::string& screen = "") {
    ProgramRun p = soak.zarvel(dir, settings, args);
    p.input = input;
    ChildRun r = run_program(p);
    if (r.out == out && r.status == status && r.err == screen) return true;
    *what = std::string(warm ? "warm" : "cold") + " run in " + dir + ": cd " + dir + " && " +
            ZARVEL_BIN + " -s" + settings;
    for (const std::string& a : args) *what += " '" + a + "'";
    *what += "\n  status " + std::to_string(r.status) + ", wanted " + std::to_string(status) +
             "\n  out " + testing::PrintToString(r.out.substr(0, 200)) + " ... " +
             testing::PrintToString(r.out.size() > 200 ? r.out.substr(r.out.size() - 200) : "") +
             "\n  err " + testing::PrintToString(r.err);
    return false;
  };
  if (soak.real_programs && rng() % 12 == 0) {
    // Real programs: MS C 5.1's CL runs its passes (EXEC) through files in
    // TEMP; then MS-DOS 2.0's SORT reads its input.
    ProgramRun cl = soak.zarvel(dir, settings, {"cl", "/c", "/IC:\\INC", "hello.c"});
    ChildRun compiled = run_program(cl);
    bool made = std::filesystem::exists(dir + "/hello.obj");
    std::filesystem::remove(dir + "/hello.obj");
    if (compiled.status != 0 || !made) {
      *what = "cl in " + dir + " gave " + std::to_string(compiled.status) + ": " + compiled.out;
      return false;
    }
    return expect({"sort", "<", "FRUIT.TXT"}, "apple\r\nbanana\r\ncherry", soak.sort_status);
  }
  if (rng() % 12 == 1) {
    // A hostile program, through DOSBox's own shell: it tries to mount
    // the pipe directory, empties and renames its TEMP, where the run's
    // own files are, and fills it; the run is sealed, its output whole,
    // and its TEMP full at its bound, not the pipe directory's storage.
    ProgramRun p = soak.zarvel(dir, settings, {"testdos", "X", "hostile.bat"});
    ChildRun r = run_program(p);
    const std::string refused = "BEFORE\r\nThis operation is not permitted in secure mode.\r\n";
    const std::string full =
        "AFTER\r\nzarvel-vdm: testdos: drive Y: (TEMP) is full: it holds at most 4 MB "
        "(DOS_TEMP_SIZE)\r\n";
    if (r.status == 0 && r.out.rfind(refused, 0) == 0 && r.out.find("\r\nFULL 00") != r.out.npos &&
        r.out.ends_with(full))
      return true;
    *what = std::string(warm ? "warm" : "cold") + " hostile run in " + dir + ": status " +
            std::to_string(r.status) + ", out " + testing::PrintToString(r.out);
    return false;
  }
  switch (rng() % 10) {
    case 0: {
      // C leaves a "Z" on its screen, which comes out as a line.
      const char* changes[] = {"C", "h", "r", "D"};
      const char* change = changes[rng() % 4];
      return expect({"testdos", change}, "", 0, "/dev/null", change[0] == 'C' ? "Z\r\n" : "");
    }
    case 1:
      return expect({"testdos", "p"}, soak.cold_probe, 0);
    case 2: {
      int lines = static_cast<int>(rng() % 300);
      return expect({"testdos", "o", std::to_string(lines)}, numbered_lines(lines), 0);
    }
    case 3: {
      int code = static_cast<int>(rng() % 256);
      return expect({"testdos", "x", std::to_string(code)}, "", code);
    }
    case 4:
      return expect({"testdos", "c"}, "line one\r\nline two\r\n", 0, dir + "/in.txt");
    case 5: {
      int lines = 1 + static_cast<int>(rng() % 50);
      return expect({"testdos", "o", std::to_string(lines), "|", "testdos", "c"},
                    numbered_lines(lines), 0);
    }
    case 6: {
      int lines = 1 + static_cast<int>(rng() % 50);
      return expect({"testdos", "o", std::to_string(lines), "|", "cat"}, numbered_lines(lines), 0);
    }
    case 8: {
      // What it shows on its screen, with the BIOS or in video memory.
      bool bios = rng() % 2 != 0;
      return expect({"testdos", bios ? "a" : "V"}, "", 0, "/dev/null",
                    bios ? "Hi\r\n" : "VIDEO\r\n");
    }
    case 7: {
      // A run interrupted or killed at a random moment ends by the signal;
      // one whose processor is killed gives 255, never other bytes.
      int sig = rng() % 2 != 0 ? SIGTERM : SIGKILL;
      std::string mark = "m" + std::to_string(rng());
      LiveRun run(soak.zarvel(dir, settings, {"testdos", "l", mark}));
      ::usleep(static_cast<useconds_t>(rng() % 300000));
      // The processor, and a child it is just starting (which has its
      // command line until it execs): whichever is killed, the processor is.
      if (rng() % 3 == 0 && processes_with("l " + mark + "  /c ", SIGKILL) >= 1) {
        if (!run.wait(10000) || run.status() != 255) {
          *what = "a run whose processor was killed gave " + std::to_string(run.status());
          return false;
        }
        return true;
      }
      ::kill(run.pid(), sig);
      if (!run.wait(10000)) {
        *what = "a run that was sent signal " + std::to_string(sig) + " did not end";
        return false;
      }
      if (run.signal() != sig || !run.out().empty()) {
        *what = "a run sent signal " + std::to_string(sig) + " ended with status " +
                std::to_string(run.status()) + " and " + testing::PrintToString(run.out());
        return false;
      }
      return true;
    }
    default: {
      // A compile through a temporary file: one's own, whatever runs at once.
      std::string name = "s" + std::to_string(rng() % 1000000);
      std::string source = "source " + name + "\r\n";
      std::ofstream(dir + "/" + name + ".c") << source;
      bool ok = expect({"testdos", "t", name + ".c", name + ".obj"}, "", 0);
      std::string object;
      std::ifstream in(dir + "/" + name + ".obj");
      std::getline(in, object, '\0');
      std::filesystem::remove(dir + "/" + name + ".c");
      std::filesystem::remove(dir + "/" + name + ".obj");
      if (ok && object != source) {
        *what = "the object of " + name + " in " + dir + " is " + testing::PrintToString(object);
        return false;
      }
      return ok;
    }
  }
}

// Stops engines and kills their processes now and then, as users and
// their other test suites do.
[[noreturn]] void disturb(const Soak& soak, double seconds, unsigned seed) {
  std::mt19937 rng(seed);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    ::usleep(static_cast<useconds_t>(200000 + rng() % 800000));
    switch (rng() % 3) {
      case 0:
        run_program(zarvel_in(VDM_BIN, {"--stop-engines"}, soak.pipes.path(), soak.tmp.path(),
                              soak.tmp.path()));
        break;
      case 1:
        processes_with("--engine-keeper " + soak.pipes.path(), SIGKILL);
        break;
      default:
        // An engine's DOSBox, not its runs. The pid file of an engine
        // that has gone may name a process that took its pid since
        // (pids wrap within seconds here): only that engine's own
        // configuration in the command line tells, as zarvel-vdm checks
        // it; another engine's runs have theirs.
        for (const std::string& name : list_dir(soak.pipes.file("engines"))) {
          std::string dir = soak.pipes.file("engines/" + name);
          std::string pid = read_file(dir + "/pid");
          std::string cmdline = read_file("/proc/" + pid + "/cmdline");
          if (std::atoi(pid.c_str()) > 0 && cmdline.find(dir + "/dosbox.conf") != std::string::npos)
            ::kill(std::atoi(pid.c_str()), SIGKILL);
        }
        break;
    }
  }
  ::_exit(0);
}

}  // namespace

TEST(SoakTest, EveryRunIsAColdRunWhateverRanBeforeIt) {
  if (std::system("command -v dosbox >/dev/null 2>&1") != 0) GTEST_SKIP() << "no DOSBox";
  double seconds = env_number("ZARVEL_SOAK_SECONDS", 60);
  int jobs = env_number("ZARVEL_SOAK_JOBS", static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
  Soak soak;
  std::vector<std::string> dirs;
  for (int i = 0; i < jobs; ++i) {
    std::string dir = soak.tmp.file("w" + std::to_string(i));
    std::filesystem::create_directory(dir);
    write_file(dir + "/TESTDOS.COM", read_file(TESTDOS_COM));
    write_file(dir + "/warm.txt", "DOS_TIME_LIMIT=60\r\nDOS_TEMP_SIZE=4\r\n");
    write_file(dir + "/cold.txt", "DOS_ENGINE=COLD\r\nDOS_TIME_LIMIT=60\r\nDOS_TEMP_SIZE=4\r\n");
    write_file(dir + "/in.txt", "line one\r\nline two\r\n");
    write_file(dir + "/HOSTILE.BAT",
               "@echo off\r\necho BEFORE\r\nz:\\mount.com e ..\\..\r\ndel %TEMP%\\*.*\r\n"
               "ren %TEMP%\\OUT OUT2\r\nc:\\testdos F %TEMP%\\FILL.DAT\r\necho AFTER\r\n");
    dirs.push_back(dir);
  }
  std::string repro = DOS_REPRO_DIR;
  soak.real_programs = std::filesystem::exists(repro + "/CL.EXE");
  if (!soak.real_programs)
    std::fprintf(stderr, "soak: no %s: its CL and SORT steps are left out\n", repro.c_str());
  for (const std::string& dir : soak.real_programs ? dirs : std::vector<std::string>()) {
    for (const char* name : {"CL.EXE", "C1.EXE", "C2.EXE", "C3.EXE", "CL.ERR", "C1.ERR", "C23.ERR",
                             "SORT.EXE", "FRUIT.TXT", "HELLO.C"})
      write_file(dir + "/" + name, read_file(repro + "/" + name));
    std::filesystem::create_directory(dir + "/INC");
    write_file(dir + "/INC/STDIO.H", read_file(repro + "/INC/STDIO.H"));
  }
  if (soak.real_programs)  // SORT's exit code is whatever it leaves in AL
    soak.sort_status =
        run_program(soak.zarvel(dirs[0], dirs[0] + "/cold.txt", {"sort", "<", "FRUIT.TXT"})).status;
  soak.cold_probe = run_program(soak.zarvel(dirs[0], dirs[0] + "/cold.txt", {"testdos", "p"})).out;
  ASSERT_EQ(std::count(soak.cold_probe.begin(), soak.cold_probe.end(), '\n'), 12);
  std::printf("soak: %d runs at once for %g s\n", jobs, seconds);
  std::fflush(stdout);  // not once more from each fork
  pid_t disturber = ::fork();
  if (disturber == 0) disturb(soak, seconds, 1234);
  std::vector<pid_t> workers;
  for (int i = 0; i < jobs; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      std::mt19937 rng(static_cast<unsigned>(i * 7919 + 1));
      auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      int steps = 0;
      while (std::chrono::steady_clock::now() < end) {
        std::string what;
        ++steps;
        if (!step(soak, dirs[static_cast<size_t>(i)], rng, &what)) {
          std::fprintf(stderr, "soak: step %d of worker %d: %s\n", steps, i, what.c_str());
          std::fflush(stdout);
          ::_exit(1);
        }
      }
      std::printf("soak: worker %d: %d runs right\n", i, steps);
      std::fflush(stdout);
      ::_exit(0);
    }
    workers.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : workers) {
    int status;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  ::waitpid(disturber, nullptr, 0);
  EXPECT_EQ(failed, 0);
  if (failed > 0) {
    // The files stay for a look; the engines do not.
    run_program(zarvel_in(VDM_BIN, {"--stop-engines"}, soak.pipes.path(), soak.tmp.path(),
                          soak.tmp.path()));
    std::printf("soak: kept %s and %s\n", soak.tmp.path().c_str(), soak.pipes.path().c_str());
    soak.tmp.keep();
    soak.pipes.keep();
    return;
  }
  // Nothing is left: no DOSBox, keeper or processor, no file; a zarvel
  // killed before its reaper was there leaves its run directory, which a
  // later run removes once it is quiet.
  ChildRun stopped = run_program(
      zarvel_in(VDM_BIN, {"--stop-engines"}, soak.pipes.path(), soak.tmp.path(), soak.tmp.path()));
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_TRUE(eventually([&] { return !process_with(soak.pipes.path()); }, 15000))
      << processes_listed(soak.pipes.path());
  EXPECT_TRUE(eventually(
      [&] {
        for (const std::string& name : list_dir(soak.pipes.path()))
          if (name.compare(0, 4, "run-") != 0) return false;
        return true;
      },
      15000))
      << testing::PrintToString(list_dir(soak.pipes.path()));
}
