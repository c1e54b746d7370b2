// The one table from host errno values to OS/2 result codes.
//
// Where the host has an error that OS/2 names differently, the closest
// published code is used: a file busy as a running program (ETXTBSY) is a
// sharing violation, a symbolic link refused (ELOOP) or a directory where a
// file is expected (EISDIR) is access denied, a pipe without a reader
// (ENXIO) is "pipe not connected", anything unlisted is a general failure.
#include <cerrno>
#include <string>

#include "platform/crt.h"
#include "platform/posix.h"

namespace {

struct ErrnoMapping {
  int err;
  APIRET code;
};

const ErrnoMapping kErrnoTable[] = {
    {0, NO_ERROR},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ELOOP, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EROFS, ERROR_WRITE_PROTECT},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EINTR, ERROR_INTERRUPT},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {ECHILD, ERROR_WAIT_NO_CHILDREN},
    {ESRCH, ERROR_WAIT_NO_CHILDREN},
    {EAGAIN, ERROR_MAX_THRDS_REACHED},
    {EBUSY, ERROR_BUSY},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENXIO, ERROR_PIPE_NOT_CONNECTED},
    {ENOSYS, ERROR_NOT_SUPPORTED},
};

}  // namespace

APIRET error_from_errno(int err) {
  for (const ErrnoMapping& m : kErrnoTable) {
    if (m.err == err) return m.code;
  }
  return ERROR_GEN_FAILURE;
}

namespace {

thread_local std::string last_failure_text;

}  // namespace

void note_failure(const std::string& text) { last_failure_text = text; }

namespace crt {

std::string last_failure() {
  std::string text = last_failure_text;
  last_failure_text.clear();
  return text;
}

}  // namespace crt
