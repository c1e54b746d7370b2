#include "vdm/run/redirect.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host.h"
#include "platform/hostpath.h"
#include "vdm/state/dosfiles.h"
#include "vdm/state/drives.h"

namespace {

int open_nonblocking(const std::string& path, int flags) {
  // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of
  // waiting for ever; it is cleared again once the file is open.
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string target_path(const Shell& shell, const std::string& dos_name) {
  std::string fifo;
  if (is_pipe_name(dos_name, &fifo))
    return (shell.session.pipe_dir.empty() ? pipe_dir_path() : shell.session.pipe_dir) + "/" + fifo;
  // A device, whatever its directory and extension, is never a file.
  std::string device = dos_device(dos_name);
  if (device == "CON") return "";
  if (!device.empty()) return "/dev/null";
  return dos_to_host(dos_name);
}

int open_target(const Shell& shell, const Redirection& r, std::string* error) {
  std::string path = target_path(shell, r.name);
  // CON is the session's own keyboard and screen, whatever the lines
  // around it redirect.
  if (path.empty())
    return ::fcntl(r.input ? shell.console_in : shell.console_out, F_DUPFD_CLOEXEC, 3);
  std::string fifo;
  bool pipe = is_pipe_name(r.name, &fifo);
  int flags = r.input ? O_RDONLY : O_WRONLY;
  // A pipe is its server's to create: never make a file in its place.
  if (!r.input && !pipe) flags |= O_CREAT | (r.append ? O_APPEND : O_TRUNC);
  int fd = open_nonblocking(path, flags | (pipe ? O_NOFOLLOW : 0));
  struct stat st;
  if (fd >= 0 && pipe && (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) *error = (r.input ? "File not found - " : "File creation error - ") + r.name;
  return fd;
}

SavedHandles::SavedHandles() {
  for (int fd = 0; fd < 3; ++fd) saved_[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

SavedHandles::~SavedHandles() {
  for (int fd = 0; fd < 3; ++fd) {
    if (saved_[fd] < 0) continue;
    ::dup2(saved_[fd], fd);
    ::close(saved_[fd]);
  }
}

void drop_console(const Shell& shell) {
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return;
  if (same_file(0, shell.console_in)) ::dup2(null_fd, 0);
  if (same_file(1, shell.console_out)) ::dup2(null_fd, 1);
  if (same_file(2, shell.console_err)) ::dup2(null_fd, 2);
  ::close(null_fd);
}

bool apply_redirections(const Shell& shell, const std::vector<Redirection>& redirections,
                        std::string* error) {
  std::vector<std::pair<int, const Redirection*>> opened;
  for (const Redirection& r : redirections) {
    int fd = open_target(shell, r, error);
    if (fd < 0) {
      for (auto& o : opened) ::close(o.first);
      return false;
    }
    opened.emplace_back(fd, &r);
  }
  // A redirection into a \PIPE\ is the session's own (zarvel's batch line
  // puts it last): it takes only the handles the command's own
  // redirections leave, so "echo hi > x.txt" writes x.txt.
  bool own[3] = {false, false, false};
  for (auto& [fd, r] : opened) {
    std::string fifo;
    bool session = is_pipe_name(r->name, &fifo);
    int handle = r->input ? 0 : 1;
    if (!(session && own[handle])) ::dup2(fd, handle);
    if (r->with_stderr && !(session && own[2])) ::dup2(fd, 2);
    if (!session) {
      own[handle] = true;
      if (r->with_stderr) own[2] = true;
    }
    ::close(fd);
  }
  return true;
}
