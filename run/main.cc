// zarvel: runs one DOS command in a DOS session of its own and gives back
// its output on standard output and its exit code as the exit status.
#include "invocation/cmdline.h"
#include "platform/crt.h"
#include "platform/os2.h"
#include "run/names.h"
#include "run/relay.h"
#include "run/runstate.h"
#include "session/batchfile.h"
#include "session/startdata.h"

namespace {

// Both pipes: duplex, one blocking byte-mode instance, 1 byte outbound,
// 79 bytes inbound, 10 s time-out.
constexpr ULONG kOpenMode = NP_ACCESS_DUPLEX;
constexpr ULONG kPipeMode = NP_WAIT | NP_TYPE_BYTE | NP_READMODE_BYTE | 1;
constexpr ULONG kOutBuffer = 1;
constexpr ULONG kInBuffer = 79;
constexpr ULONG kTimeout = 10000;
constexpr ULONG kThreadStack = 4096;

void create_pipe(const std::string& name, HPIPE* handle) {
  APIRET rc =
      DosCreateNPipe(name.c_str(), handle, kOpenMode, kPipeMode, kOutBuffer, kInBuffer, kTimeout);
  if (rc != NO_ERROR)
    fail_run("%s: DosCreateNPipe '%s' failed (%ld).\n", Exename.c_str(), name.c_str(),
             static_cast<long>(rc));
}

}  // namespace

int main(int argc, char* argv[]) {
  STARTDATA start;
  ULONG session_id;
  PID session_pid;
  TID tid;
  RESULTCODES child_result;
  PID ended_pid;
  APIRET rc;
  int exit_code = -1;

  install_memory_handler();
  Exename = get_exename(argc > 0 ? argv[0] : nullptr);
  // Relayed bytes pass unchanged; messages keep the text mode's CR LF.
  if (crt::setmode(stdout, crt::O_BINARY) == -1) fail_run("Could not set stdout to binary mode.\n");
  PQbasename = get_basename();
  Pname = make_npipename(PQbasename);
  Errpname = make_rcdname(PQbasename);

  process_cmdline(argc, argv);
  // With no directory anywhere, the batch file goes to the current one.
  if (Tempdir.empty()) Tempdir = get_tempdir();
  Batname = make_batname(PQbasename, Tempdir);

  create_pipe(Pname, &Piphand);
  create_pipe(Errpname, &Rcdpipe);
  setup_startdata(&start);
  int built = build_batchfile(Batname, Errpname, Command);
  if (built != 0)
    fail_run("%s: Batch file build failed (%ld).\n", Exename.c_str(), static_cast<long>(built));
  rc = DosStartSession(&start, &session_id, &session_pid);
  if (rc != NO_ERROR)
    fail_run("%s: DosStartSession failed (%ld)\n", Exename.c_str(), static_cast<long>(rc));

  RCstring[0] = '\0';
  rc = DosCreateThread(&tid, read_errpipe, 0, CREATE_READY | STACK_SPARSE, kThreadStack);
  if (rc != NO_ERROR)
    fail_run("%s: DosCreateThread failed (%ld).", Exename.c_str(), static_cast<long>(rc));
  rc = DosConnectNPipe(Piphand);
  if (rc != NO_ERROR)
    fail_run("%s: DosConnectNPipe failed (%ld)\n", Exename.c_str(), static_cast<long>(rc));
  transfer_data(&Piphand);

  DosWaitThread(&tid, DCWW_WAIT);
  exit_code = parse_exit_code(RCstring);
  DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &child_result, &ended_pid, session_pid);
  cleanup();
  // OS/2 keeps the low 16 bits of the code; the run-time's exit then makes
  // anything above 255 (a missing code's -1 is 65535) reach the shell as
  // 255.
  return exit_code & 0xFFFF;
}
