#include "vdm/dosbox/cold.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include "vdm/dosbox/boot.h"
#include "vdm/dosbox/runner.h"
#include "vdm/dosbox/wire.h"
#include "vdm/interrupt.h"
#include "vdm/program.h"

namespace {

// A DOSBox start takes a tenth of a second; many at once on a small
// machine take seconds.
constexpr int kBootMs = 30000;

}  // namespace

int run_cold(const DosRequest& request, const DosSettings& settings, const DosPlan& plan,
             std::string* error) {
  std::string boot = plan.dir.path() + "/boot";
  int pair[2];
  if (::mkdir(boot.c_str(), 0700) != 0 || !write_boot_dir(boot, settings) ||
      ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    *error = "cannot prepare a DOS session";
    return kExitNoCode;
  }
  Run run;
  run.channel.reset(pair[0]);
  Fd theirs(pair[1]);
  if (!send_request(run, plan)) {
    *error = "cannot prepare a DOS session";
    return kExitNoCode;
  }
  std::string channel_var = std::string(wire::kChannelVar) + "=" + std::to_string(wire::kSocketFd);
  std::vector<std::string> env = dosbox_environment(request, settings, boot, {channel_var});
  std::string why;
  pid_t pid = start_dosbox(request.dosbox, boot, env, theirs.get(), &why);
  if (pid < 0) {
    *error = "cannot start DOSBox (" + request.dosbox + "): " + why;
    return kExitCannotRun;
  }
  theirs.reset();
  run.pid = pid;
  run.child = true;
  run.pidfd = pidfd_open(pid);
  note_child(pid, ChildKind::kProgram);
  bool gone = false;
  int code = run_to_end(&run, kBootMs, plan, request, settings, error, &gone);
  if (gone) *error = "DOSBox ended before the program gave an exit code";
  return code;
}
