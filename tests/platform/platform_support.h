// Helpers for the tests of the real POSIX layer.
#ifndef ZARVEL_TESTS_PLATFORM_PLATFORM_SUPPORT_H
#define ZARVEL_TESTS_PLATFORM_PLATFORM_SUPPORT_H

#include <string>
#include <vector>

#include "platform/os2.h"
#include "tests/support/child.h"

// Points ZARVEL_PIPE_DIR at a fresh directory for the life of the object.
class PipeDirScope {
 public:
  PipeDirScope();
  ~PipeDirScope();
  // Where this process's pipe `name` is: in its run directory, made by its
  // first pipe.
  std::string fifo(const std::string& name) const;
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// Starts a DOS session whose DOS_SHELL is `shell`, with `inputs` as its
// PgmInputs. Returns the result of DosStartSession.
APIRET start_session(const std::string& shell, const std::string& inputs, PID* pid,
                     std::string* object = nullptr, USHORT control = SSF_CONTROL_INVISIBLE,
                     USHORT fgbg = SSF_FGBG_BACK, const std::string& title = "test session");

#endif  // ZARVEL_TESTS_PLATFORM_PLATFORM_SUPPORT_H
