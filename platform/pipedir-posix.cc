// The directory that holds the FIFOs standing for named pipes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix.h"

APIRET open_pipe_dir(int* dir_fd, std::string* path) {
  *path = pipe_dir_path();
  if (::mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) return error_from_errno(errno);
  // Checking the opened directory, not the name, leaves no gap between the
  // check and the use.
  int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return error_from_errno(errno);
  struct stat st;
  // Others must neither read a run's output nor forge its exit code.
  bool safe =
      ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (!safe) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  *dir_fd = fd;
  return NO_ERROR;
}
