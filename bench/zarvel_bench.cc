// Benchmarks of zarvel: relay throughput, the cost of one run, memory, and
// many runs at once. Each figure is a median over repeated runs, with its
// minimum and maximum; the machine is shared and noisy, so compare the
// ratios rather than the absolute times.
//
//   zarvel_bench [--runs N] [--quick] [--typing] [--io]
//
// zarvel's own CPU time and peak memory are read from /proc when zarvel is
// about to exit (it is traced only for that stop), so they do not include
// the DOS session's processes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "vdm/dosbox/config.h"

namespace {

struct Measure {
  double wall_s = 0;
  double own_cpu_s = 0;   // zarvel alone (or the program measured)
  double tree_cpu_s = 0;  // with everything it waited for
  long own_hwm_kb = 0;
  int status = -1;
};

struct Stats {
  double median, min, max;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// utime + stime (fields 14, 15 of /proc/PID/stat) in seconds.
double proc_cpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atol(f.c_str());
    if (i == 15) stime = std::atol(f.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long proc_hwm_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Runs argv with stdout into `out` (a path, or "" for /dev/null) and the
// given environment; traced only to stop it at its exit.
Measure run(const std::vector<std::string>& args, const std::string& out,
            const std::vector<std::string>& env) {
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  Measure m;
  double start = now_s();
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status;
  ::waitpid(pid, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  struct rusage ru;
  for (;;) {
    if (::wait4(pid, &status, 0, &ru) < 0) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int sig = WSTOPSIG(status);
    if (sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
      m.own_cpu_s = proc_cpu(pid);
      m.own_hwm_kb = proc_hwm_kb(pid);
      sig = 0;
    } else if (sig == SIGTRAP || sig == SIGSTOP) {
      sig = 0;  // the exec's trap, and our own start stop
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
  }
  m.wall_s = now_s() - start;
  m.tree_cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

struct Setup {
  std::string bin;  // the build directory
  std::string dir;  // scratch
  std::vector<std::string> env;
  std::string zarvel() const { return bin + "/zarvel"; }
  std::string vdm() const { return bin + "/zarvel-vdm"; }
  std::string gen() const { return bin + "/bench/zarvel-bench-gen"; }
};

bool output_is_pattern(const std::string& path, long bytes) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(1 << 16);
  long at = 0;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    for (std::streamsize i = 0; i < in.gcount(); ++i, ++at) {
      if (buf[i] != static_cast<char>(at % 251)) return false;
    }
  }
  return at == bytes;
}

// dd reading a FIFO 79 bytes at a time through a 5120-byte buffer: the
// best that 79-byte reads and 5120-byte writes allow.
double limit_copy(const Setup& s, long bytes, const std::string& out) {
  std::string fifo = s.dir + "/limit.fifo";
  ::unlink(fifo.c_str());
  ::mkfifo(fifo.c_str(), 0600);
  double start = now_s();
  pid_t writer = ::fork();
  if (writer == 0) {
    int fd = ::open(fifo.c_str(), O_WRONLY);
    ::dup2(fd, 1);
    std::string n = std::to_string(bytes);
    ::execl(s.gen().c_str(), "gen", n.c_str(), nullptr);
    ::_exit(127);
  }
  pid_t dd = ::fork();
  if (dd == 0) {
    std::string in = "if=" + fifo, of = "of=" + out;
    ::execlp("dd", "dd", "ibs=79", "obs=5120", in.c_str(), of.c_str(), "status=none", nullptr);
    ::_exit(127);
  }
  ::waitpid(writer, nullptr, 0);
  ::waitpid(dd, nullptr, 0);
  double wall = now_s() - start;
  ::unlink(fifo.c_str());
  return wall;
}

void print_stats(const char* label, const Stats& st, const char* unit) {
  std::printf("  %-34s %10.2f %s  (min %.2f, max %.2f)\n", label, st.median, unit, st.min, st.max);
}

void bench_throughput(const Setup& s, long bytes, int runs) {
  double mib = static_cast<double>(bytes) / (1024 * 1024);
  std::string out = s.dir + "/relay.out";
  std::vector<double> z, direct, limit, to_direct, to_limit;
  std::vector<double> hwm, cpu;
  bool correct = true;
  for (int i = 0; i < runs; ++i) {
    Measure m = run({s.zarvel(), "zarvel-bench-gen", std::to_string(bytes)}, out, s.env);
    correct = correct && m.status == 0 && output_is_pattern(out, bytes);
    z.push_back(mib / m.wall_s);
    hwm.push_back(static_cast<double>(m.own_hwm_kb) / 1024);
    cpu.push_back(m.own_cpu_s);
    direct.push_back(mib / run({s.gen(), std::to_string(bytes)}, out, s.env).wall_s);
    limit.push_back(mib / limit_copy(s, bytes, out));
    // Each round runs the three one after the other, so their ratio within
    // a round is what the machine's changing load disturbs least.
    to_direct.push_back(z.back() / direct.back());
    to_limit.push_back(z.back() / limit.back());
  }
  Stats sz = stats(z), sd = stats(direct), sl = stats(limit);
  std::printf("\nRelay of %.0f MiB into a file (%d runs)%s\n", mib, runs,
              correct ? "" : "  ** OUTPUT WRONG **");
  print_stats("zarvel (built-in processor)", sz, "MiB/s");
  print_stats("(a) program directly", sd, "MiB/s");
  print_stats("(b) dd ibs=79 obs=5120 from a FIFO", sl, "MiB/s");
  Stats ra = stats(to_direct), rb = stats(to_limit);
  std::printf("  %-34s %10.2f    (min %.2f, max %.2f)\n", "zarvel / (a), per round", ra.median,
              ra.min, ra.max);
  std::printf("  %-34s %10.2f    (min %.2f, max %.2f; target >= 0.90)\n", "zarvel / (b), per round",
              rb.median, rb.min, rb.max);
  print_stats("zarvel's peak resident memory", stats(hwm), "MiB");
  print_stats("zarvel's own user+sys CPU", stats(cpu), "s");
}

void bench_cost(const Setup& s, int runs) {
  std::vector<double> z_wall, z_tree, vdm_wall, vdm_tree, sh_wall;
  for (int i = 0; i < runs; ++i) {
    Measure z = run({s.zarvel(), "rem"}, "", s.env);
    z_wall.push_back(z.wall_s * 1000);
    z_tree.push_back(z.tree_cpu_s * 1000);
    Measure v = run({s.vdm(), "/c", "rem"}, "", s.env);
    vdm_wall.push_back(v.wall_s * 1000);
    vdm_tree.push_back(v.tree_cpu_s * 1000);
    sh_wall.push_back(run({"/bin/sh", "-c", ":"}, "", s.env).wall_s * 1000);
  }
  Stats zw = stats(z_wall), vw = stats(vdm_wall);
  std::printf("\nCost of one run of 'rem' (%d runs)\n", runs);
  print_stats("zarvel rem, wall", zw, "ms");
  print_stats("zarvel-vdm /c rem, wall", vw, "ms");
  print_stats("sh -c :, wall", stats(sh_wall), "ms");
  std::printf("  %-34s %10.2f ms   (target <= 2)\n", "zarvel - zarvel-vdm, medians",
              zw.median - vw.median);
  Stats zt = stats(z_tree), vt = stats(vdm_tree);
  print_stats("zarvel with its session, CPU", zt, "ms");
  print_stats("zarvel-vdm alone, CPU", vt, "ms");
  std::printf("  %-34s %10.2f ms\n", "zarvel's own user+sys CPU", zt.median - vt.median);
}

// Runs job(0) .. job(n - 1) at once, each in a process of its own; how
// many came out right.
int right_at_once(int n, const std::function<bool(int)>& job) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(job(i) ? 0 : 1);
    pids.push_back(pid);
  }
  int right = 0;
  for (pid_t pid : pids) {
    int status;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++right;
  }
  return right;
}

void bench_scale(const Setup& s) {
  std::printf("\nRuns started at once\n");
  for (int n : {1, 8, 64}) {
    double start = now_s();
    int right = right_at_once(n, [&](int i) {
      long bytes = 100000 + i * 7919L;
      std::string out = s.dir + "/scale." + std::to_string(i);
      Measure m =
          run({s.zarvel(), "zarvel-bench-gen", std::to_string(bytes), std::to_string(i % 256)}, out,
              s.env);
      bool ok = m.status == i % 256 && output_is_pattern(out, bytes);
      ::unlink(out.c_str());
      return ok;
    });
    std::printf("  %3d at once: %8.1f ms in all, %d of %d with the right output and exit code\n", n,
                (now_s() - start) * 1000, right, n);
  }
}

// When each line of a run's output arrives, in seconds from its start.
std::vector<double> line_arrivals(const std::vector<std::string>& args,
                                  const std::vector<std::string>& env, size_t interrupt_at = 0) {
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return {};
  double start = now_s();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::vector<double> arrivals;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') arrivals.push_back(now_s() - start);
    }
    // A program that runs until it is interrupted.
    if (interrupt_at > 0 && arrivals.size() >= interrupt_at) ::kill(pid, SIGINT);
  }
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return arrivals;
}

// A burst: 64 tiny DOS runs started at once against 64 `zarvel rem`, in
// turn, each round after the engine is warm: the engine forks a run for
// each, and the burst waits on those forks.
void bench_burst(const Setup& s, int rounds) {
  auto burst_ms = [&](const std::vector<std::string>& command) {
    double start = now_s();
    int right = right_at_once(64, [&](int) { return run(command, "", s.env).status == 0; });
    return right == 64 ? (now_s() - start) * 1000 : -1;
  };
  run({s.zarvel(), "testdos", "x", "0"}, "", s.env);
  std::vector<double> rem, dos, ratio;
  for (int i = 0; i < rounds; ++i) {
    rem.push_back(burst_ms({s.zarvel(), "rem"}));
    dos.push_back(burst_ms({s.zarvel(), "testdos", "x", "0"}));
    ratio.push_back(dos.back() / rem.back());
  }
  print_stats("64 zarvel rem at once", stats(rem), "ms");
  print_stats("64 tiny DOS runs at once, warm", stats(dos), "ms");
  Stats r = stats(ratio);
  std::printf("  %-34s %10.2f    (min %.2f, max %.2f; target <= 2)\n", "DOS burst / rem burst",
              r.median, r.min, r.max);
}

// A parallel build: 64 TESTDOS "compiles" (each through a temporary
// file) by a Makefile that calls zarvel once for each, under make -jN with
// N the cores, against the same compiles one after another in one DOSBox
// (without its splash).
void bench_parallel_build(const Setup& s, const std::string& program, const std::string& dosbox,
                          const std::string& sections, const std::vector<std::string>& env) {
  constexpr int kCompiles = 64;
  long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  std::string dir = s.dir + "/build";
  std::filesystem::create_directory(dir);
  std::filesystem::copy_file(program, dir + "/TESTDOS.COM");
  std::string makefile = "all:", batch = "@echo off\r\n";
  for (int i = 0; i < kCompiles; ++i) makefile += " s" + std::to_string(i) + ".obj";
  makefile += "\n";
  for (int i = 0; i < kCompiles; ++i) {
    std::string n = std::to_string(i);
    std::ofstream(dir + "/s" + n + ".c") << "source " << n << "\r\n";
    makefile += "s" + n + ".obj: s" + n + ".c\n\t" + s.zarvel() + " testdos t s" + n + ".c s" + n +
                ".obj\n";
    batch += "testdos t s" + n + ".c s" + n + ".obj\r\n";
  }
  std::ofstream(dir + "/Makefile") << makefile;
  std::ofstream(dir + "/BUILD.BAT") << batch;
  std::string conf = dir + "/build.conf";
  std::ofstream(conf) << sections << "[autoexec]\nmount c \"" << dir
                      << "\"\nc:\ncall BUILD.BAT\nexit\n";
  auto objects_right = [&] {
    bool right = true;
    for (int i = 0; i < kCompiles; ++i) {
      // zarvel's new files are lower case, DOSBox's alone upper case.
      std::string n = std::to_string(i), object = dir + "/s" + n + ".obj";
      if (!std::filesystem::exists(object)) object = dir + "/S" + n + ".OBJ";
      std::ifstream in(object, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      right = right && text == "source " + n + "\r\n";
      std::filesystem::remove(object);
      std::filesystem::remove(dir + "/S" + n + ".OBJ");
    }
    return right;
  };
  std::vector<double> make_s, one_s;
  bool right = true;
  for (int round = 0; round < 3; ++round) {
    double start = now_s();
    run({"/usr/bin/make", "-s", "-C", dir, "-j" + std::to_string(cores)}, "", s.env);
    make_s.push_back(now_s() - start);
    right = objects_right() && right;
    start = now_s();
    run({dosbox, "-conf", conf}, "", env);
    one_s.push_back(now_s() - start);
    right = objects_right() && right;
  }
  Stats m = stats(make_s), o = stats(one_s);
  std::printf("\nA build of %d compiles%s\n", kCompiles, right ? "" : "  ** OBJECTS WRONG **");
  print_stats(("make -j" + std::to_string(cores) + ", zarvel for each").c_str(), m, "s");
  print_stats("one DOSBox, one after another", o, "s");
  std::printf("  %-34s %10.2f   (aim >= %.1f, 0.6 x N)\n", "one DOSBox / make -jN",
              o.median / m.median, 0.6 * static_cast<double>(cores));
}

// A DOS program's whole run through zarvel against DOSBox starting and
// ending with the same configuration and nothing to do: DOSBox as it is,
// with its splash screen, and with zarvel's preloaded object, without.
void bench_typing(const Setup& s, int keys);

// Seconds of one run of `args` (with `input`, "" for none) into `out`;
// -1 when it failed.
double run_s(const std::vector<std::string>& args, const std::string& out,
             const std::vector<std::string>& env, const std::string& input = "") {
  std::vector<std::string> a = args;
  if (!input.empty()) {
    a = {"/bin/sh", "-c", "exec \"$0\" \"$@\" <" + input};
    a.insert(a.end(), args.begin(), args.end());
  }
  Measure m = run(a, out, env);
  return m.status == 0 ? m.wall_s : -1;
}

// One compile of MS C 5.1's CL (its passes run through EXEC and files in
// TEMP), warm against cold, when the shared DOS programs are there: a cold
// run's DOSBox starts slow, as cycles=max climbs for its first second.
void bench_compile(const Setup& s, int runs) {
  std::string repro = ZARVEL_DOS_REPRO_DIR;
  if (!std::filesystem::exists(repro + "/CL.EXE")) {
    std::printf("  (no %s/CL.EXE: no compile row)\n", repro.c_str());
    return;
  }
  std::string dir = s.dir + "/cl";
  std::filesystem::create_directories(dir + "/INC");
  for (const char* name : {"CL.EXE", "C1.EXE", "C2.EXE", "C3.EXE", "CL.ERR", "C1.ERR", "C23.ERR",
                           "HELLO.C", "INC/STDIO.H"})
    std::filesystem::copy_file(repro + "/" + name, dir + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  std::string cold = dir + "/cold.txt";
  std::ofstream(cold) << "DOS_ENGINE=COLD\r\n";
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  auto compile_ms = [&](const std::vector<std::string>& settings) {
    std::vector<std::string> args = {s.zarvel()};
    args.insert(args.end(), settings.begin(), settings.end());
    for (const char* a : {"cl", "/c", "/IC:\\INC", "hello.c"}) args.push_back(a);
    double t = run_s(args, "", s.env);
    bool made = std::filesystem::remove(dir + "/hello.obj");
    return made ? t * 1000 : -1;
  };
  compile_ms({});  // the engine of this configuration boots meanwhile
  ::usleep(2500000);
  std::vector<double> warm, cold_ms, ratio;
  for (int i = 0; i < runs; ++i) {
    warm.push_back(compile_ms({}));
    cold_ms.push_back(compile_ms({"-s" + cold}));
    ratio.push_back(cold_ms.back() / warm.back());
  }
  std::filesystem::current_path(before);
  print_stats("CL /c hello.c, warm", stats(warm), "ms");
  print_stats("CL /c hello.c, cold", stats(cold_ms), "ms");
  Stats r = stats(ratio);
  std::printf("  %-34s %10.2f    (min %.2f, max %.2f; target <= 2)\n", "cold compile / warm",
              r.median, r.min, r.max);
}

// What a DOSBox cycle setting trades: 4 KiB DOS writes against the DOS
// clock (36 BIOS ticks waited for, 1.98 s of DOS time), warm, one engine
// per setting. A fixed count above what the host keeps up with makes DOS
// time slow; the I/O no longer depends on it.
void bench_cycle_settings(const Setup& s) {
  for (const char* cycles : {"max", "fixed 100000", "fixed 200000"}) {
    std::string settings = s.dir + "/cycles.txt";
    std::ofstream(settings) << "DOSBOX_CPU_CYCLES=" << cycles << "\r\n";
    std::vector<std::string> z = {s.zarvel(), "-s" + settings};
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.begin(), z.begin(), z.end());
      return args;
    };
    run(with({"testdos", "x", "0"}), "", s.env);  // its engine boots meanwhile
    ::sleep(2);
    double write_s = run_s(with({"testdos", "W", "4096", "2560"}), s.dir + "/io.out", s.env);
    double wait_s = run_s(with({"testdos", "w", "36"}), "", s.env);
    ::unlink((s.dir + "/io.out").c_str());
    if (write_s <= 0 || wait_s <= 0) {
      std::printf("  cycles=%s: ** A RUN FAILED **\n", cycles);
      continue;
    }
    std::printf("  cycles=%-14s %8.1f MiB/s in 4 KiB writes; DOS second / real %.2f\n", cycles,
                10.0 / write_s, 1.98 / wait_s);
  }
}

// A DOS program's reads and writes through DOS handles, warm, against
// zarvel's relay of a host program (the limit for output) and against the
// same program in DOSBox alone (started without its splash): each of the
// two 1-byte figures with its start taken off, a warm run's being that of
// a program that writes nothing.
void bench_dos_io(const Setup& s, int runs, const std::string& dosbox, const std::string& conf,
                  const std::vector<std::string>& dosbox_env) {
  const double ten = 10.0;  // MiB
  std::string out = s.dir + "/io.out", in = s.dir + "/io.in";
  std::ofstream(in) << std::string(10 << 20, 'x');
  std::string alone_conf = s.dir + "/alone.conf", exit_conf = s.dir + "/exit.conf";
  std::ofstream(alone_conf) << conf << "[autoexec]\nmount c "
                            << std::filesystem::current_path().string() << "\nc:\n";
  // 1 MiB in all, so that its cycles' climb from the start counts little.
  for (int i = 0; i < 16; ++i)
    std::ofstream(alone_conf, std::ios::app) << "testdos W 1 65535 > ONES.BIN\n";
  std::ofstream(alone_conf, std::ios::app) << "exit\n";
  std::ofstream(exit_conf) << conf << "[autoexec]\nexit\n";
  std::vector<double> write4k, read4k, read512, ones, relay, alone;
  for (int i = 0; i < runs; ++i) {
    double t;
    if ((t = run_s({s.zarvel(), "testdos", "W", "4096", "2560"}, out, s.env)) > 0)
      write4k.push_back(ten / t);
    if ((t = run_s({s.zarvel(), "zarvel-bench-gen", std::to_string(10 << 20)}, out, s.env)) > 0)
      relay.push_back(ten / t);
    if ((t = run_s({s.zarvel(), "testdos", "R", "4096"}, out, s.env, in)) > 0)
      read4k.push_back(ten / t);
    if ((t = run_s({s.zarvel(), "testdos", "R", "512"}, out, s.env, in)) > 0)
      read512.push_back(ten / t);
    double start = run_s({s.zarvel(), "testdos", "x", "0"}, out, s.env);
    if ((t = run_s({s.zarvel(), "testdos", "W", "1", "65535"}, out, s.env)) > start && start > 0)
      ones.push_back(65535.0 / (1 << 20) / (t - start));
    double with = run_s({dosbox, "-conf", alone_conf}, "", dosbox_env);
    double without = run_s({dosbox, "-conf", exit_conf}, "", dosbox_env);
    if (with > without && without > 0) alone.push_back(16 * 65535.0 / (1 << 20) / (with - without));
  }
  ::unlink(out.c_str());
  ::unlink(in.c_str());
  ::unlink("ONES.BIN");
  ::unlink("ones.bin");
  if (write4k.empty() || relay.empty() || read4k.empty() || ones.empty() || alone.empty()) {
    std::printf("  DOS I/O: ** A RUN FAILED **\n");
    return;
  }
  Stats w = stats(write4k), r = stats(relay), r4 = stats(read4k), r5 = stats(read512),
        o = stats(ones), a = stats(alone);
  print_stats("10 MiB in 4 KiB DOS writes, warm", w, "MiB/s");
  print_stats("zarvel relaying a host program's", r, "MiB/s");
  std::printf("  %-34s %10.2f   (target >= 0.5)\n", "DOS writes / relay", w.median / r.median);
  print_stats("10 MiB in 4 KiB DOS reads, warm", r4, "MiB/s");
  std::printf("  %-34s %10.2f   (target >= 0.5)\n", "DOS reads / relay", r4.median / r.median);
  print_stats("10 MiB in 512-byte DOS reads, warm", r5, "MiB/s");
  std::printf("  %-34s %10s   (target >= 20 MiB/s)\n", "", "");
  print_stats("64 KiB in 1-byte DOS writes, warm", o, "MiB/s");
  print_stats("1 MiB of them in DOSBox alone, to a file", a, "MiB/s");
  std::printf("  %-34s %10.2f   (target >= 1)\n", "warm / DOSBox alone", o.median / a.median);
  bench_cycle_settings(s);
}

void bench_dosbox(const Setup& s, int runs) {
  std::string dosbox = "/usr/bin/dosbox";
  std::string program = s.bin + "/tests/dos/TESTDOS.COM";
  if (::access(dosbox.c_str(), X_OK) != 0 || ::access(program.c_str(), R_OK) != 0) {
    std::printf("\nDOS program in DOSBox: skipped (needs %s and %s)\n", dosbox.c_str(),
                program.c_str());
    return;
  }
  std::string work = s.dir + "/dos";
  std::filesystem::create_directory(work);
  std::filesystem::copy_file(program, work + "/TESTDOS.COM");
  std::string conf = boot_config(parse_dos_settings(""));
  conf = conf.substr(0, conf.find("[autoexec]")) + "[autoexec]\nexit\n";
  std::string conf_path = s.dir + "/bare.conf";
  std::ofstream(conf_path) << conf;
  std::vector<std::string> bare_env = s.env;
  bare_env.push_back("HOME=" + s.dir);
  bare_env.push_back("SDL_VIDEODRIVER=dummy");
  bare_env.push_back("SDL_AUDIODRIVER=dummy");
  std::vector<std::string> preloaded_env = bare_env;
  preloaded_env.push_back("LD_PRELOAD=" + s.bin + "/" ZARVEL_LIB_DIR "/zarvel-dosbox.so");
  std::string cold_settings = s.dir + "/cold.txt";
  std::ofstream(cold_settings) << "DOS_ENGINE=COLD\r\n";
  std::vector<double> warm_s, cold_s, bare_s, preloaded_s, rem_s, vdm_dos_s, vdm_rem_s;
  std::filesystem::current_path(work);
  // The first run on a machine with no engine, which goes cold and makes
  // one, against a cold run with no engine around.
  std::vector<double> first_s, lone_cold_s;
  for (int i = 0; i < std::max(3, runs / 2); ++i) {
    run({s.vdm(), "--stop-engines"}, "", s.env);
    first_s.push_back(run({s.zarvel(), "testdos", "x", "42"}, "", s.env).wall_s * 1000);
    run({s.vdm(), "--stop-engines"}, "", s.env);
    lone_cold_s.push_back(
        run({s.zarvel(), "-s" + cold_settings, "testdos", "x", "42"}, "", s.env).wall_s * 1000);
  }
  // The first run goes cold and starts an engine, which boots (computing
  // a second) before it takes runs.
  bool right = run({s.zarvel(), "testdos", "x", "42"}, "", s.env).status == 42;
  for (int waited = 0; waited < 100; ++waited) {
    bool ready = false;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(s.dir + "/pipes/engines", ignored))
      ready = ready || std::filesystem::exists(e.path() / "ready");
    if (ready) break;
    ::usleep(100000);
  }
  for (int i = 0; i < runs; ++i) {
    Measure w = run({s.zarvel(), "testdos", "x", "42"}, "", s.env);
    Measure c = run({s.zarvel(), "-s" + cold_settings, "testdos", "x", "42"}, "", s.env);
    right = right && w.status == 42 && c.status == 42;
    warm_s.push_back(w.wall_s * 1000);
    cold_s.push_back(c.wall_s * 1000);
    rem_s.push_back(run({s.zarvel(), "rem"}, "", s.env).wall_s * 1000);
    Measure vd = run({s.vdm(), "/c", "testdos x 42"}, "", s.env);
    right = right && vd.status == 42;
    vdm_dos_s.push_back(vd.wall_s * 1000);
    vdm_rem_s.push_back(run({s.vdm(), "/c", "rem"}, "", s.env).wall_s * 1000);
    bare_s.push_back(run({dosbox, "-conf", conf_path}, "", bare_env).wall_s * 1000);
    preloaded_s.push_back(run({dosbox, "-conf", conf_path}, "", preloaded_env).wall_s * 1000);
  }
  Stats w = stats(warm_s), c = stats(cold_s), b = stats(bare_s), q = stats(preloaded_s),
        r = stats(rem_s);
  std::printf("\nDOS program in DOSBox (%d runs)%s\n", runs,
              right ? "" : "  ** EXIT CODE WRONG **");
  print_stats("zarvel testdos x 42, warm", w, "ms");
  print_stats("zarvel testdos x 42, cold", c, "ms");
  print_stats("zarvel rem", r, "ms");
  print_stats("dosbox, same configuration, exit", b, "ms");
  print_stats("the same, without the splash", q, "ms");
  std::printf("  %-34s %10.2f   (target <= 2)\n", "warm run / zarvel rem", w.median / r.median);
  // A warm run's parts, each the difference of two medians: zarvel's own
  // (its start, the session's pipes and batch file, its end), the
  // processor's, and the DOS run's (the plan, the engine's standby taking
  // it to its end, the relay).
  Stats vd = stats(vdm_dos_s), vr = stats(vdm_rem_s);
  std::printf("  %-34s %10.2f ms  (zarvel's own %.2f, the processor %.2f, the DOS run %.2f)\n",
              "a warm run's parts", w.median, w.median - vd.median, vr.median,
              vd.median - vr.median);
  std::printf("  %-34s %10.2f   (target <= 0.10)\n", "cold run / 665 ms before", c.median / 665);
  Stats first = stats(first_s), lone = stats(lone_cold_s);
  print_stats("first run, no engine (makes one)", first, "ms");
  print_stats("cold run, no engine", lone, "ms");
  std::printf("  %-34s %10.2f   (target <= 1)\n", "first run / cold run", first.median / lone.median);
  std::printf("  %-34s %10.2f\n", "cold run / dosbox as it is", c.median / b.median);

  // Computing: the default cycles against DOSBox's own "auto"; and a DOS
  // second against a real one (36 BIOS ticks are 1.98 s), warm.
  std::string auto_settings = s.dir + "/auto.txt";
  std::ofstream(auto_settings) << "DOSBOX_CPU_CYCLES=auto\r\n";
  std::vector<double> fast_s, auto_s, wait_s;
  int compute_runs = std::max(1, runs / 3);
  for (int i = 0; i < compute_runs; ++i) {
    fast_s.push_back(run({s.zarvel(), "testdos", "n", "300"}, "", s.env).wall_s);
    auto_s.push_back(
        run({s.zarvel(), "-s" + auto_settings, "testdos", "n", "300"}, "", s.env).wall_s);
    wait_s.push_back(run({s.zarvel(), "testdos", "w", "36"}, "", s.env).wall_s);
  }
  Stats f = stats(fast_s), a = stats(auto_s), t = stats(wait_s);
  print_stats("testdos n 300, default cycles", f, "s");
  print_stats("testdos n 300, cycles=auto", a, "s");
  std::printf("  %-34s %10.1f   (target >= 10)\n", "auto / default", a.median / f.median);
  print_stats("testdos w 36 (1.98 s of DOS time)", t, "s");
  std::printf("  %-34s %10.2f   (target within 0.10 of 1)\n", "DOS second / real second",
              (t.median - w.median / 1000) / 1.978);

  // The screen: 3000 lines through the BIOS teletype (and as many through
  // DOS), captured into the output, against the same with no capture.
  std::string screen_settings = s.dir + "/screen.txt", no_screen = s.dir + "/noscreen.txt";
  std::ofstream(screen_settings) << "DOS_SCREEN=STDOUT\r\n";
  std::ofstream(no_screen) << "DOS_SCREEN=NONE\r\n";
  std::vector<double> shown_s, unshown_s;
  run({s.zarvel(), "-s" + screen_settings, "testdos", "x", "0"}, "", s.env);
  run({s.zarvel(), "-s" + no_screen, "testdos", "x", "0"}, "", s.env);
  for (int i = 0; i < std::max(3, runs / 2); ++i) {
    shown_s.push_back(
        run({s.zarvel(), "-s" + screen_settings, "testdos", "O", "3000"}, s.dir + "/screen", s.env)
            .wall_s *
        1000);
    unshown_s.push_back(
        run({s.zarvel(), "-s" + no_screen, "testdos", "O", "3000"}, s.dir + "/screen", s.env)
            .wall_s *
        1000);
  }
  ::unlink((s.dir + "/screen").c_str());
  Stats shown = stats(shown_s), unshown = stats(unshown_s);
  print_stats("3000 BIOS lines, screen captured", shown, "ms");
  print_stats("the same, DOS_SCREEN=NONE", unshown, "ms");
  std::printf("  %-34s %10.2f   (target <= 1.5)\n", "captured / not",
              shown.median / unshown.median);
  // A row written into video memory with no BIOS call after it (TESTDOS
  // "V -", which then writes a line through DOS and waits): how long after
  // that line the row comes out, while the program runs.
  std::vector<double> live_ms;
  for (int i = 0; i < std::max(3, runs / 2); ++i) {
    std::vector<double> at =
        line_arrivals({s.zarvel(), "-s" + screen_settings, "testdos", "V", "-"}, s.env, 2);
    if (at.size() >= 2) live_ms.push_back((at[1] - at[0]) * 1000);
  }
  if (live_ms.empty()) {
    std::printf("  video memory shown: ** LINES WRONG **\n");
  } else {
    print_stats("video memory row, after the DOS line", stats(live_ms), "ms");
    std::printf("  %-34s            (target: median <= 50 ms)\n", "");
  }

  // Streaming: TESTDOS s 18 writes a line, then waits 18 ticks (0.99 s)
  // before the next; the first must come out at once, not with the second.
  // And bulk output: 20000 lines of 64 bytes.
  for (bool cold : {false, true}) {
    std::vector<std::string> head = {s.zarvel()};
    if (cold) head.push_back("-s" + cold_settings);
    std::vector<double> first_s, gap_s, bulk_s;
    for (int i = 0; i < std::max(1, runs / 3); ++i) {
      std::vector<std::string> args = head;
      args.insert(args.end(), {"testdos", "s", "18"});
      std::vector<double> at = line_arrivals(args, s.env);
      if (at.size() == 2) {
        first_s.push_back(at[0] * 1000);
        gap_s.push_back((at[1] - at[0]) * 1000);
      }
      args = head;
      args.insert(args.end(), {"testdos", "o", "20000"});
      bulk_s.push_back(20000.0 * 64 / (1 << 20) / run(args, s.dir + "/bulk", s.env).wall_s);
    }
    if (first_s.empty()) {
      std::printf("  streaming: ** LINES WRONG **\n");
      continue;
    }
    std::string what = cold ? "cold" : "warm";
    print_stats(("first line after the start, " + what).c_str(), stats(first_s), "ms");
    print_stats(("then the second (989 ms later), " + what).c_str(), stats(gap_s), "ms");
    print_stats(("1.2 MiB of output, " + what).c_str(), stats(bulk_s), "MiB/s");
  }
  ::unlink((s.dir + "/bulk").c_str());
  bench_dos_io(s, std::max(3, runs / 2), dosbox, conf.substr(0, conf.find("[autoexec]")),
               preloaded_env);

  bench_burst(s, std::max(3, runs / 2));
  bench_compile(s, std::max(3, runs / 2));
  // Many at once: each with its own output and exit code, warm as far as
  // there are engines (one per core), the rest cold.
  for (int n : {8, 64}) {
    double start = now_s();
    int ok = right_at_once(n, [&](int i) {
      std::string out = s.dir + "/dos." + std::to_string(i);
      int lines = 1 + i % 50;
      Measure m = run({s.zarvel(), "testdos", "o", std::to_string(lines)}, out, s.env);
      Measure x = run({s.zarvel(), "testdos", "x", std::to_string(i % 256)}, "", s.env);
      bool right = m.status == 0 && x.status == i % 256 &&
                   std::filesystem::file_size(out) == static_cast<uintmax_t>(lines) * 64;
      ::unlink(out.c_str());
      return right;
    });
    std::printf("  %3d DOS programs at once: %8.1f ms in all, %d of %d right\n", n,
                (now_s() - start) * 1000, ok, n);
  }
  bench_parallel_build(s, program, dosbox, conf.substr(0, conf.find("[autoexec]")), preloaded_env);
  bench_typing(s, 20);
  run({s.vdm(), "--stop-engines"}, "", s.env);
}

// Milliseconds from writing `key` to the terminal until `echo` comes back
// from it; -1 when it does not within two seconds.
double echo_ms(int master, const std::string& key, const std::string& echo) {
  double start = now_s();
  if (::write(master, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return -1;
  std::string got;
  while (got.find(echo) == std::string::npos) {
    int left = static_cast<int>(2000 - (now_s() - start) * 1000);
    struct pollfd p = {master, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) return -1;
    char buf[4096];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return -1;
    got.append(buf, static_cast<size_t>(n));
  }
  return (now_s() - start) * 1000;
}

// Typing at a terminal (zarvel -v -f in a pseudo-terminal): from a key
// typed to its echo drawn, for a program that writes each key through
// DOS as a line (TESTDOS k) and for one that draws it into video memory
// on a screen drawn in the terminal (TESTDOS S), warm.
void bench_typing(const Setup& s, int keys) {
  std::vector<std::string> env = s.env;
  env.push_back("TERM=xterm-256color");
  for (const char* mode : {"k", "S"}) {
    std::vector<std::string> a = {s.zarvel(), "-v", "-f", "testdos", mode}, e = env;
    std::vector<char*> argv, envp;
    for (std::string& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    for (std::string& x : e) envp.push_back(x.data());
    envp.push_back(nullptr);
    struct winsize size = {25, 80, 0, 0};
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    std::vector<double> ms;
    ::usleep(500000);  // started, its screen drawn
    for (int i = 0; i < keys; ++i) {
      // TESTDOS shows a key as its scan code and character in hex; these
      // two differ in every digit, so a screen redrawn by the cells that
      // changed draws all four.
      bool a_key = i % 2 == 0;
      double t = echo_ms(master, a_key ? "a" : "z", a_key ? "1E61" : "2C7A");
      if (t >= 0) ms.push_back(t);
      ::usleep(20000);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    std::string label = std::string("key to echo, TESTDOS ") + mode +
                        (mode[0] == 'k' ? " (lines)" : " (drawn screen)");
    if (ms.size() < static_cast<size_t>(keys) / 2) {
      std::printf("  %-34s ** ECHO MISSING **\n", label.c_str());
      continue;
    }
    print_stats(label.c_str(), stats(ms), "ms");
  }
  std::printf("  %-34s            (target: median <= 50 ms)\n", "");
}

}  // namespace

int main(int argc, char* argv[]) {
  int runs = 7;
  bool quick = false;
  bool typing_only = false;  // the key-to-echo rows alone
  bool io_only = false;      // the DOS I/O rows alone
  bool compile_only = false;  // the compile rows alone
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    if (std::strcmp(argv[i], "--typing") == 0) typing_only = true;
    if (std::strcmp(argv[i], "--io") == 0) io_only = true;
    if (std::strcmp(argv[i], "--compile") == 0) compile_only = true;
  }
  Setup s;
  s.bin = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
  // The pipes and the batch file where a user's would be: a memory file
  // system, as $XDG_RUNTIME_DIR is, when there is one.
  std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) base = runtime;
  std::string pattern = base + "/zarvel-bench-XXXXXX";
  s.dir = ::mkdtemp(pattern.data());
  std::filesystem::create_directory(s.dir + "/pipes");
  std::filesystem::create_directory(s.dir + "/temp");
  s.env = {"PATH=" + s.bin + "/bench:/usr/bin:/bin", "ZARVEL_PIPE_DIR=" + s.dir + "/pipes",
           "ZARVEL_TEMP=" + s.dir + "/temp", "LC_ALL=C"};
  std::printf("zarvel benchmarks (%s; pipes and batch files in %s)\n", s.bin.c_str(), base.c_str());
  if (typing_only || io_only || compile_only) {
    std::filesystem::create_directory(s.dir + "/dos");
    std::filesystem::copy_file(s.bin + "/tests/dos/TESTDOS.COM", s.dir + "/dos/TESTDOS.COM");
    std::filesystem::current_path(s.dir + "/dos");
    if (typing_only) bench_typing(s, 40);
    if (compile_only) bench_compile(s, runs);
    if (io_only) {
      std::string conf = boot_config(parse_dos_settings(""));
      std::vector<std::string> env = s.env;
      env.insert(env.end(), {"HOME=" + s.dir, "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                             "LD_PRELOAD=" + s.bin + "/" ZARVEL_LIB_DIR "/zarvel-dosbox.so"});
      run({s.zarvel(), "testdos", "x", "0"}, "", s.env);  // an engine boots
      ::sleep(2);
      bench_dos_io(s, runs, "/usr/bin/dosbox", conf.substr(0, conf.find("[autoexec]")), env);
    }
    run({s.vdm(), "--stop-engines"}, "", s.env);
    std::filesystem::remove_all(s.dir);
    return 0;
  }
  bench_throughput(s, 1L << 20, runs * 3);
  bench_throughput(s, quick ? 8L << 20 : 64L << 20, runs);
  bench_cost(s, runs * 7);
  bench_scale(s);
  bench_dosbox(s, quick ? 3 : runs);
  std::filesystem::remove_all(s.dir);
  return 0;
}
