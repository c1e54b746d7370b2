// The directories that hold a process's FIFOs and batch file.
//
// The pipe directory is the user's own: $ZARVEL_PIPE_DIR when set (a
// refusal is an error), else $XDG_RUNTIME_DIR/zarvel when that runtime
// directory is the user's, else /tmp/zarvel-UID; when that one is taken by
// someone else, a fresh /tmp/zarvel-UID.XXXXXX. Inside it each process
// makes a run directory of its own (mkdtemp, 0700): its pipes and its batch
// file live there, and the session is handed its resolved path, so a
// session left over from an earlier run with the same process id can never
// reach this run's pipes, and nobody else can reach them at all.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/crt.h"
#include "platform/no_destroy.h"
#include "platform/posix.h"

namespace {

struct RunDir {
  std::mutex mutex;
  int fd = -1;
  // For a removal by system calls alone: the directory it is in, and its
  // name there.
  int parent_fd = -1;
  char name[32] = "";
  std::string path;        // resolved
  bool made_base = false;  // the pipe directory is a fresh one of ours too
  std::string base;
};
NoDestroy<RunDir> run_dir;

std::string reason(int err) { return std::strerror(err); }

// Run directories whose runs are gone: no process holds the lock a run
// and its reaper keep on their directory, as a run killed before its
// reaper was there leaves it. Only those unchanged for a while: one just
// made may not be locked yet.
void remove_stale_run_dirs(const std::string& base) {
  constexpr time_t kQuietS = 10;
  DIR* d = ::opendir(base.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  time_t now = ::time(nullptr);
  while (struct dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, "run-", 4) != 0) continue;
    std::string path = base + "/" + e->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        now - st.st_mtime < kQuietS)
      continue;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) stale.push_back(path);
    ::close(fd);
  }
  ::closedir(d);
  for (const std::string& path : stale) remove_tree(path);
}

// The pipe directory, resolved; "" with a note of the failure when the one
// named explicitly is refused.
std::string choose_pipe_dir(bool* made_fresh) {
  *made_fresh = false;
  std::string why;
  bool named = false;
  std::string dir = users_pipe_dir(&why, &named);
  if (!dir.empty() || named) {
    if (dir.empty()) note_failure(why);
    return dir;
  }
  // /tmp/zarvel-UID is taken by someone else: runs go on in a fresh
  // directory of our own.
  std::string tmp = "/tmp/zarvel-" + std::to_string(::geteuid());
  std::string pattern = tmp + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    note_failure(why);
    return "";
  }
  *made_fresh = true;
  return pattern;
}

}  // namespace

APIRET open_run_dir(int* dir_fd, std::string* path) {
  RunDir& r = *run_dir;
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.fd < 0) {
    bool fresh = false;
    std::string base = choose_pipe_dir(&fresh);
    if (base.empty()) return ERROR_ACCESS_DENIED;
    std::string pattern = base + "/run-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      note_failure("cannot make a directory in " + base + ": " + reason(errno));
      return error_from_errno(errno);
    }
    int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Held for the run's life (and its reaper's, which shares it).
    if (fd >= 0) ::flock(fd, LOCK_EX);
    if (fd < 0 || !dir_unsafe_reason(fd).empty()) {
      if (fd >= 0) ::close(fd);
      ::rmdir(pattern.c_str());
      note_failure("cannot use " + pattern);
      return ERROR_ACCESS_DENIED;
    }
    register_end_of_process();
    r.fd = fd;
    r.path = pattern;
    r.parent_fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string name = pattern.substr(pattern.rfind('/') + 1);
    name.copy(r.name, sizeof r.name - 1);
    r.base = base;
    r.made_base = fresh;
    remove_stale_run_dirs(base);
  }
  *dir_fd = r.fd;
  *path = r.path;
  return NO_ERROR;
}

std::string run_dir_path() {
  RunDir& r = *run_dir;
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.path;
}

void remove_tree_now(int parent_fd, const char* name, int depth) {
  int fd = static_cast<int>(
      ::syscall(SYS_openat, parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd >= 0) {
    char buf[4096];
    for (;;) {
      long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
        unsigned short reclen;
        std::memcpy(&reclen, buf + at + 16, sizeof reclen);
        unsigned char type = static_cast<unsigned char>(buf[at + 18]);
        const char* entry = buf + at + 19;
        bool dot = entry[0] == '.' && (entry[1] == '\0' || (entry[1] == '.' && entry[2] == '\0'));
        if (!dot) {
          if (type == DT_DIR && depth > 0) remove_tree_now(fd, entry, depth - 1);
          ::syscall(SYS_unlinkat, fd, entry, 0);
        }
        at += reclen;
      }
    }
    ::syscall(SYS_close, fd);
  }
  ::syscall(SYS_unlinkat, parent_fd, name, AT_REMOVEDIR);
}

void remove_run_dir_now() {
  RunDir& r = *run_dir;
  if (r.parent_fd >= 0 && r.name[0] != '\0') remove_tree_now(r.parent_fd, r.name, kRunDirDepth);
}

void remove_run_dir() {
  RunDir& r = *run_dir;
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.path.empty()) return;
  // What the session left in it (a DOS program's files) goes too.
  remove_tree(r.path);
  if (r.made_base) ::rmdir(r.base.c_str());
  r.path.clear();
}

namespace crt {

std::string private_tempdir() {
  int fd;
  std::string path;
  if (open_run_dir(&fd, &path) != NO_ERROR) return "";
  // An absolute host path: OS/2's form would name it on drive C:, which
  // is the session's starting directory.
  return path + "\\";
}

}  // namespace crt
