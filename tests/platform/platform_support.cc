/*
 * Directs pipes to a temporary directory through the process environment and starts DOS sessions
 * from a filled-in STARTDATA. The variable is process-wide and is unset at the end, not restored,
 * so two scopes must not overlap.
 */
#include "tests/platform/platform_support.h"

#include <cstdlib>
#include <cstring>

#include "platform/posix.h"

PipeDirScope::PipeDirScope() { ::setenv("ZARVEL_PIPE_DIR", dir_.path().c_str(), 1); }

PipeDirScope::~PipeDirScope() { ::unsetenv("ZARVEL_PIPE_DIR"); }

APIRET start_session(const std::string& shell, const std::string& inputs, PID* pid,
                     std::string* object, USHORT control, USHORT fgbg,
                     const std::string& session_title) {
  // An environment block ends with an empty string, hence two NULs after the single entry. The
  // explicit length 2 keeps them from being dropped as a terminator.
  std::string block = "DOS_SHELL=" + shell + std::string("\0\0", 2);
  std::string title = session_title;
  std::string in = inputs;
  char objbuf[100] = "";
  STARTDATA sd;
  std::memset(&sd, 0, sizeof sd);
  sd.Length = 60;
  sd.FgBg = fgbg;
  sd.PgmTitle = title.data();
  sd.PgmInputs = reinterpret_cast<PBYTE>(in.data());
  sd.Environment = reinterpret_cast<PBYTE>(block.data());
  sd.InheritOpt = SSF_INHERTOPT_PARENT;
  sd.SessionType = SSF_TYPE_WINDOWEDVDM;
  sd.PgmControl = control;
  sd.ObjectBuffer = objbuf;
  sd.ObjectBuffLen = sizeof objbuf;
  ULONG sid;
  APIRET rc = DosStartSession(&sd, &sid, pid);
  if (object != nullptr) *object = objbuf;
  return rc;
}

std::string PipeDirScope::fifo(const std::string& name) const {
  return run_dir_path() + "/" + name;
}
