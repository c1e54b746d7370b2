// A run belongs to its user alone: another user on the machine can neither
// replace its batch file, nor reach its pipes, nor stop its runs. Each
// test makes two throwaway users in one group, a victim and an attacker
// (so it needs root, as CI has), and runs zarvel as them.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/program.h"

namespace {

struct User {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Runs an account command, again while another holds the account files'
// lock (tests run side by side).
bool run_account_command(const std::string& cmd) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (std::system((cmd + " 2>/dev/null").c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool make_user(const std::string& name, const std::string& group, User* user) {
  if (!run_account_command("useradd -M -N -g " + group + " -s /usr/sbin/nologin " + name))
    return false;
  struct passwd* pw = ::getpwnam(name.c_str());
  if (pw == nullptr) return false;
  *user = User{name, pw->pw_uid, pw->pw_gid};
  return true;
}

// Becomes `user` in a child: its groups, then its ids.
void become(const User& user) {
  if (::initgroups(user.name.c_str(), user.gid) != 0 || ::setgid(user.gid) != 0 ||
      ::setuid(user.uid) != 0)
    ::_exit(96);
}

// Runs zarvel as `user` in `cwd` with exactly the environment `env` adds
// to a minimal one: nothing of the test's (no ZARVEL_PIPE_DIR, no TEMP).
// Where the users run zarvel from: a copy of the build's programs, since
// the build tree may sit where they cannot go (/root, say).
std::string zarvel_copy;

// Copies zarvel and zarvel-vdm side by side into `dir`, open to all.
bool copy_programs(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directory(dir + "/bin", ec);
  std::filesystem::copy_file(ZARVEL_BIN, dir + "/bin/zarvel", ec);
  if (ec) return false;
  std::filesystem::copy_file(VDM_BIN, dir + "/bin/zarvel-vdm", ec);
  if (ec) return false;
  // The object preloaded into DOSBox, where zarvel-vdm finds it.
  std::string lib = std::filesystem::path(VDM_BIN).parent_path().string() + "/lib/zarvel";
  std::filesystem::create_directories(dir + "/bin/lib/zarvel", ec);
  std::filesystem::copy_file(lib + "/zarvel-dosbox.so", dir + "/bin/lib/zarvel/zarvel-dosbox.so",
                             ec);
  if (ec) return false;
  for (const char* p : {"/bin", "/bin/zarvel", "/bin/zarvel-vdm", "/bin/lib", "/bin/lib/zarvel",
                        "/bin/lib/zarvel/zarvel-dosbox.so"})
    ::chmod((dir + p).c_str(), 0755);
  zarvel_copy = dir + "/bin/zarvel";
  return true;
}

ChildRun zarvel_as(const User& user, const std::vector<std::string>& args, const std::string& cwd,
                   const std::map<std::string, std::string>& env = {},
                   const std::function<void()>& before = nullptr) {
  return run_in_child([&] {
    if (before) before();  // as root, in the process that becomes zarvel
    ::clearenv();
    ::setenv("PATH", "/usr/bin:/bin", 1);
    ::setenv("LC_ALL", "C", 1);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    become(user);
    if (::chdir(cwd.c_str()) != 0) ::_exit(97);
    std::vector<std::string> copies = args;
    std::vector<char*> argv{zarvel_copy.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(zarvel_copy.c_str(), argv.data());
    ::_exit(98);
  });
}

// The attacker's watch-and-rename: for as long as it runs, every batch
// file that shows up in `dir` gets the attacker's own, made in `own_dir`,
// put over it.
pid_t start_attacker(const User& attacker, const std::string& dir, const std::string& own_dir,
                     const std::string& seen_log) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  become(attacker);
  std::string evil = own_dir + "/evil.bat";
  for (;;) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      std::string name = e.path().filename().string();
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".bat") != 0 || name[0] != 'n')
        continue;
      int log = ::open(seen_log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
      if (log >= 0) {
        (void)!::write(log, (name + "\n").data(), name.size() + 1);
        ::close(log);
      }
      int fd = ::open(evil.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const char kEvil[] = "echo PWNED > pwned.txt\r\necho 0 > \\PIPE\\x\r\n";
      (void)!::write(fd, kEvil, sizeof kEvil - 1);
      ::close(fd);
      ::rename(evil.c_str(), e.path().c_str());
    }
  }
}

void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "making throwaway users needs root";
    std::string tag = std::to_string(::getpid() % 100000);
    group_ = "zvg" + tag;
    if (!run_account_command("groupadd " + group_))
      GTEST_SKIP() << "groupadd cannot make a group here";
    made_group_ = true;
    if (!make_user("zva" + tag, group_, &victim) || !make_user("zvb" + tag, group_, &attacker))
      GTEST_SKIP() << "useradd cannot make users here";
    // The test's own directories, open to the two users.
    ::chmod(shared.path().c_str(), 0755);
    ASSERT_TRUE(copy_programs(shared.path()));
  }
  void TearDown() override {
    for (const User* u : {&victim, &attacker}) {
      if (u->name.empty()) continue;
      run_account_command("userdel " + u->name);
      // What either left under /tmp: the default pipe directories.
      std::error_code ec;
      std::string prefix = "zarvel-" + std::to_string(u->uid);
      for (const auto& e : std::filesystem::directory_iterator("/tmp", ec)) {
        if (e.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove_all(e, ec);
      }
    }
    if (made_group_) run_account_command("groupdel " + group_);
  }
  // A directory owned by `owner` (and the group) with `mode`.
  std::string dir_of(const User& owner, const std::string& name, mode_t mode) {
    std::string path = shared.file(name);
    ::mkdir(path.c_str(), 0700);
    EXPECT_EQ(::chown(path.c_str(), owner.uid, owner.gid), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }
  std::string pipe_dir_of(const User& u) { return "/tmp/zarvel-" + std::to_string(u.uid); }
  User victim, attacker;
  std::string group_;
  bool made_group_ = false;
  TempDir shared;
};

}  // namespace

TEST_F(UsersTest, AGroupMemberCannotReplaceTheBatchFile) {
  // A shared build tree (2775), and a sticky /tmp-like directory named
  // by TEMP: the attacker watches each and renames its own batch file
  // over any that appears.
  std::string tree = dir_of(victim, "tree", 02775);
  std::string sticky = dir_of(victim, "sticky", 01777);
  std::string attackers = dir_of(attacker, "attacker", 0700);
  ::chown(sticky.c_str(), 0, 0);
  struct Case {
    std::string watched;
    std::map<std::string, std::string> env;
  } cases[] = {{tree, {}}, {sticky, {{"TEMP", sticky}}}};
  for (const Case& c : cases) {
    // The attacker's log of what it saw, in its own directory.
    std::string seen = attackers + "/seen.log";
    pid_t spy = start_attacker(attacker, c.watched, attackers, seen);
    for (int i = 0; i < 10; ++i) {
      ChildRun r = zarvel_as(victim, {"echo", "build"}, tree, c.env);
      EXPECT_EQ(r.status, 0) << c.watched << ": " << r.err;
      EXPECT_EQ(r.out, "build  \r\n") << c.watched;
    }
    stop(spy);
    EXPECT_FALSE(std::filesystem::exists(tree + "/pwned.txt")) << c.watched;
    // In the build tree no batch file ever showed: it is in the run's
    // private directory.
    if (c.env.empty()) {
      EXPECT_EQ(read_file(seen), "");
    }
    ::unlink(seen.c_str());
  }
  // DIR in the tree does not list a batch file of zarvel's either.
  ChildRun dir = zarvel_as(victim, {"dir", "/b"}, tree);
  EXPECT_EQ(dir.status, 1);  // the tree is empty
  EXPECT_EQ(dir.out, "File not found\r\n");
}

TEST_F(UsersTest, ABatchDirectoryOthersCanChangeIsRefused) {
  std::string tree = dir_of(victim, "tree", 02775);
  std::string theirs = dir_of(attacker, "theirs", 0755);
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string why;
  } cases[] = {
      {{"echo", "x"}, {{"TEMP", tree}}, tree + " refused: " + tree + " is writable by others"},
      {{"-t" + tree, "echo", "x"}, {}, tree + " refused: " + tree + " is writable by others"},
      {{"echo", "x"},
       {{"ZARVEL_TEMP", theirs}},
       theirs + " refused: " + theirs + " is owned by another user"},
  };
  for (const Case& c : cases) {
    ChildRun r = zarvel_as(victim, c.args, tree, c.env);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "zarvel: " + c.why +
                         "\r\nzarvel: The batch file needs a directory of your own: name one with "
                         "-t or ZARVEL_TEMP.\r\n");
  }
  EXPECT_TRUE(list_dir(tree).empty());
  EXPECT_TRUE(list_dir(theirs).empty());
}

TEST_F(UsersTest, RunsWorkInADirectoryTheUserCannotWrite) {
  ChildRun r = zarvel_as(victim, {"echo", "read-only"}, "/usr/share/doc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "read-only  \r\n");
}

TEST_F(UsersTest, TheDefaultPipeDirectoryIsNeverReachedThroughALink) {
  // The attacker puts a link where the victim's pipe directory goes,
  // pointing at a directory of the victim's, which would pass a check of
  // what the link leads to. It is not followed, and runs go on elsewhere.
  std::string target = dir_of(victim, "target", 0700);
  ASSERT_EQ(::symlink(target.c_str(), pipe_dir_of(victim).c_str()), 0);
  ::lchown(pipe_dir_of(victim).c_str(), attacker.uid, attacker.gid);
  ChildRun r = zarvel_as(victim, {"echo", "private"}, target);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "private  \r\n");
  EXPECT_TRUE(list_dir(target).empty());
  ::unlink(pipe_dir_of(victim).c_str());
  // A real directory of the attacker's there: the same.
  std::string taken = pipe_dir_of(victim);
  ::mkdir(taken.c_str(), 0777);
  ::chown(taken.c_str(), attacker.uid, attacker.gid);
  ::chmod(taken.c_str(), 0777);
  r = zarvel_as(victim, {"echo", "still"}, target);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "still  \r\n");
  EXPECT_TRUE(list_dir(taken).empty());
  // The fresh directory it used instead is gone with the run.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/tmp", ec))
    EXPECT_NE(e.path().filename().string().rfind("zarvel-" + std::to_string(victim.uid) + ".", 0),
              0u)
        << "left behind: " << e.path();
  ::rmdir(taken.c_str());
}

TEST_F(UsersTest, AnotherUsersDirectoriesAreNotTheVictims) {
  std::string work = dir_of(victim, "work", 0700);
  std::string runtime = dir_of(attacker, "runtime", 0755);
  // A runtime directory kept across su or sudo -E is passed over.
  ChildRun r = zarvel_as(victim, {"echo", "passed over"}, work, {{"XDG_RUNTIME_DIR", runtime}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "passed over  \r\n");
  EXPECT_TRUE(list_dir(runtime).empty());
  // A pipe directory named explicitly is the user's word: refused, it is
  // an error that says why.
  r = zarvel_as(victim, {"echo", "x"}, work, {{"ZARVEL_PIPE_DIR", runtime}});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err.rfind("zarvel: pipe directory " + runtime + ": owned by another user\r\n", 0), 0u)
      << r.err;
  EXPECT_TRUE(list_dir(runtime).empty());
}

TEST_F(UsersTest, AnotherUsersFileUnderTheBatchNameDoesNotStopTheRun) {
  // A shared, sticky TEMP where the attacker holds the name the victim's
  // run takes (n<pid>.bat): the run goes on with a batch file in a
  // directory of its own, says so once, and leaves the attacker's file.
  std::string temp = dir_of(victim, "temp", 01777);
  ::chown(temp.c_str(), 0, 0);
  std::string held;
  ChildRun r = zarvel_as(victim, {"echo", "ran"}, shared.path(), {{"TEMP", temp}}, [&] {
    std::string name = temp + "/n" + std::to_string(::getpid()) + ".bat";
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || ::fchown(fd, attacker.uid, attacker.gid) != 0) ::_exit(95);
    ::close(fd);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ran  \r\n");
  EXPECT_NE(r.err.find("another user's file is in the way; the batch file goes to a directory of "
                       "the run's own\r\n"),
            std::string::npos)
      << r.err;
  std::vector<std::string> left = list_dir(temp);
  ASSERT_EQ(left.size(), 1u);
  struct stat st;
  ASSERT_EQ(::stat((temp + "/" + left[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, attacker.uid);
  EXPECT_EQ(st.st_size, 0);
  ::unlink((temp + "/" + left[0]).c_str());
}

TEST_F(UsersTest, AnotherUsersPipeDirectoryLeavesWarmRunsWarm) {
  // The attacker made /tmp/zarvel-UID first: the victim's runs go on in a
  // pipe directory of the moment, and their engines live in the victim's
  // cache, where --engines and --stop-engines find them.
  if (std::system("command -v dosbox >/dev/null 2>&1") != 0) GTEST_SKIP() << "no DOSBox";
  std::string taken = pipe_dir_of(victim);
  ::mkdir(taken.c_str(), 0700);
  ::chown(taken.c_str(), attacker.uid, attacker.gid);
  std::string home = dir_of(victim, "home", 0700);
  std::string work = dir_of(victim, "work", 0700);
  write_file(work + "/TESTDOS.COM", read_file(TESTDOS_COM));
  ::chown((work + "/TESTDOS.COM").c_str(), victim.uid, victim.gid);
  std::map<std::string, std::string> env = {{"HOME", home}};
  ChildRun first = zarvel_as(victim, {"testdos", "x", "3"}, work, env);
  EXPECT_EQ(first.status, 3) << first.err;
  std::string engines = home + "/.cache/zarvel/engines";
  auto ready = [&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(engines, ec))
      if (std::filesystem::exists(e.path() / "ready")) return true;
    return false;
  };
  for (int i = 0; i < 200 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(ready()) << "no engine in " << engines;
  EXPECT_EQ(zarvel_as(victim, {"testdos", "x", "4"}, work, env).status, 4);
  std::string vdm = std::filesystem::path(zarvel_copy).parent_path().string() + "/zarvel-vdm";
  zarvel_copy = vdm;
  ChildRun listed = zarvel_as(victim, {"--engines"}, work, env);
  ChildRun stopped = zarvel_as(victim, {"--stop-engines"}, work, env);
  zarvel_copy = std::filesystem::path(vdm).parent_path().string() + "/zarvel";
  EXPECT_NE(listed.out.find(engines), std::string::npos) << listed.out << listed.err;
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_FALSE(ready());
  EXPECT_TRUE(list_dir(taken).empty());
  std::filesystem::remove_all(home);
  ::rmdir(taken.c_str());
}
