// zarvel: runs one DOS command in a DOS session of its own and gives back
// its output on standard output and its exit code as the exit status.
#include <cerrno>
#include <cstring>

#include "platform/crt.h"
#include "platform/os2.h"
#include "zarvel/invocation/cmdline.h"
#include "zarvel/run/names.h"
#include "zarvel/run/relay.h"
#include "zarvel/run/runstate.h"
#include "zarvel/session/batchfile.h"
#include "zarvel/session/startdata.h"
#include "zarvel/session/template.h"

namespace {

// Both pipes: duplex, one blocking byte-mode instance, 1 byte outbound,
// 79 bytes inbound, 10 s time-out.
constexpr ULONG kOpenMode = NP_ACCESS_DUPLEX;
constexpr ULONG kPipeMode = NP_WAIT | NP_TYPE_BYTE | NP_READMODE_BYTE | 1;
constexpr ULONG kOutBuffer = 1;
constexpr ULONG kInBuffer = 79;
constexpr ULONG kTimeout = 10000;
constexpr ULONG kThreadStack = 4096;
// Once standard output is a broken pipe, the DOS command has this long to
// end with a code of its own before its session is ended.
constexpr int kCodeWaitMs = 500;
constexpr ULONG kCodeWaitStepMs = 10;

void create_pipe(const std::string& name, HPIPE* handle) {
  APIRET rc =
      DosCreateNPipe(name.c_str(), handle, kOpenMode, kPipeMode, kOutBuffer, kInBuffer, kTimeout);
  if (rc != NO_ERROR)
    fail_run("%s: DosCreateNPipe '%s' failed (%ld).\n", Exename.c_str(), name.c_str(),
             static_cast<long>(rc));
}

// Waits for the return-code thread at most `ms`; true when it has ended.
bool wait_thread_briefly(TID* tid, int ms) {
  for (int waited = 0;; waited += kCodeWaitStepMs) {
    if (DosWaitThread(tid, DCWW_NOWAIT) != ERROR_THREAD_NOT_TERMINATED) return true;
    if (waited >= ms) return false;
    DosSleep(kCodeWaitStepMs);
  }
}

// Standard output failed. The output pipe is closed, so the DOS command's
// next write fails as it would in a pipeline; on a broken pipe its own
// exit code still counts if it comes soon. Otherwise the session is ended.
void end_failed_output(TID* tid) {
  DosDisConnectNPipe(Piphand);
  if (Stdout_error == EPIPE && wait_thread_briefly(tid, kCodeWaitMs) && RCstring[0] != '\0') return;
  DosStopSession(STOP_SESSION_SPECIFIED, Sessid);
  if (Stdout_error == EPIPE)
    fail_run("%s: Standard output is a broken pipe; the DOS command was ended.\n", Exename.c_str());
  fail_run("%s: Cannot write to standard output: %s.\n", Exename.c_str(),
           std::strerror(Stdout_error));
}

// Something not of this run holds the batch name in the named directory
// (another user's file in a sticky TEMP): the run is not theirs to stop,
// so the batch file goes to a directory of the run's own, and a line says
// so once.
int build_batchfile_privately(STARTDATA* start) {
  std::string why = crt::last_failure();
  std::string own = crt::private_tempdir();
  if (!why.empty())
    std::fprintf(stderr, "%s: %s%s\n", Exename.c_str(), why.c_str(),
                 own.empty() || own == Tempdir
                     ? ""
                     : "; the batch file goes to a directory of the run's own");
  if (own.empty() || own == Tempdir) return -1;
  Tempdir = own;
  Batname = make_batname(PQbasename, Tempdir);
  PgmCmdLine = "/c " + Batname;
  start->PgmInputs = reinterpret_cast<PBYTE>(PgmCmdLine.data());
  return build_batchfile(Batname, Errpname, Command);
}

// What RCstring holds, for a message: up to 79 bytes, its line end cut.
std::string shown_code_text() {
  std::string text(RCstring);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.substr(0, 79);
}

// The run's exit code: the number the batch file's last line wrote. When
// none came at all (an EXIT in the DOS command ended the processor before
// that line), the processor's own exit status in the redirecting
// variant. Every -1 comes with a message that says why.
int exit_code_of_run(const RESULTCODES& child, bool output_opened) {
  if (RCstring[0] != '\0') {
    int code = parse_exit_code(RCstring);
    if (code < 0)
      std::fprintf(stderr,
                   "%s: The exit code that came back, '%s', is not a number from 0 to 255.\n",
                   Exename.c_str(), shown_code_text().c_str());
    return code;
  }
  // Ended for an interrupt of ours: the shell learns of that from us.
  if (crt::interrupted()) return -1;
  if (child.codeTerminate == TC_EXIT && output_opened)
    return Batch_reports_code ? static_cast<int>(child.codeResult) : 0;
  if (child.codeTerminate == TC_EXIT) {
    std::fprintf(stderr,
                 "%s: No exit code came back: the DOS session's processor ended with status %u "
                 "without running the batch file.\n",
                 Exename.c_str(), static_cast<unsigned>(child.codeResult));
    return -1;
  }
  std::fprintf(stderr,
               "%s: No exit code came back: the DOS session's processor was ended by signal %u.\n",
               Exename.c_str(), static_cast<unsigned>(child.codeResult));
  return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  STARTDATA start;
  ULONG session_id;
  PID session_pid;
  TID tid;
  RESULTCODES child_result = {TC_EXIT, 0};
  PID ended_pid;
  APIRET rc;
  int exit_code = -1;

  install_memory_handler();
  Exename = get_exename(argc > 0 ? argv[0] : nullptr);
  // However the run ends, from here on its session and batch file go.
  list_end_of_run();
  // Relayed bytes pass unchanged; messages keep the text mode's CR LF.
  if (crt::setmode(stdout, crt::O_BINARY) == -1) fail_run("Could not set stdout to binary mode.\n");
  PQbasename = get_basename();
  Pname = make_npipename(PQbasename);
  Errpname = make_rcdname(PQbasename);

  process_cmdline(argc, argv);
  // With no directory named, the batch file goes to the run's private one.
  if (Tempdir.empty()) Tempdir = get_tempdir();
  check_tempdir();
  Batname = make_batname(PQbasename, Tempdir);

  create_pipe(Pname, &Piphand);
  create_pipe(Errpname, &Rcdpipe);
  setup_startdata(&start);
  int built = build_batchfile(Batname, Errpname, Command);
  if (built != 0 && errno == EEXIST) built = build_batchfile_privately(&start);
  if (built != 0)
    fail_run("%s: Batch file build failed (%ld).\n", Exename.c_str(), static_cast<long>(built));
  Batch_made = 1;
  rc = DosStartSession(&start, &session_id, &session_pid);
  if (rc != NO_ERROR)
    fail_run("%s: DosStartSession failed (%ld)\n", Exename.c_str(), static_cast<long>(rc));
  Sessid = session_id;

  RCstring[0] = '\0';
  rc = DosCreateThread(&tid, read_errpipe, 0, CREATE_READY | STACK_SPARSE, kThreadStack);
  if (rc != NO_ERROR)
    fail_run("%s: DosCreateThread failed (%ld).\n", Exename.c_str(), static_cast<long>(rc));
  APIRET connected = DosConnectNPipe(Piphand);
  // A session that ended without opening the output pipe wrote nothing:
  // its exit code (or why there is none) still counts.
  if (connected != NO_ERROR && connected != ERROR_BROKEN_PIPE)
    fail_run("%s: DosConnectNPipe failed (%ld)\n", Exename.c_str(), static_cast<long>(connected));
  if (connected == NO_ERROR) transfer_data(&Piphand);
  if (Stdout_error != 0) end_failed_output(&tid);

  DosWaitThread(&tid, DCWW_WAIT);
  DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &child_result, &ended_pid, session_pid);
  exit_code = exit_code_of_run(child_result, connected == NO_ERROR);
  cleanup();
  // OS/2 keeps the low 16 bits of the code; the run-time's exit then makes
  // anything above 255 (a missing code's -1 is 65535) reach the shell as
  // 255.
  return exit_code & 0xFFFF;
}
