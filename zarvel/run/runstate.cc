#include "zarvel/run/runstate.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/crt.h"

std::string Exename;
std::string PQbasename;
std::string Pname;
std::string Errpname;
std::string Tempdir;
std::string Batname;
std::string Command;
std::string PgmTitle;
std::string PgmSettingsFile;
std::string PgmCmdLine;

HPIPE Piphand = NO_PIPE;
HPIPE Rcdpipe = NO_PIPE;

char RCstring[80];
char ObjBuf[100];

ULONG Sessid;
int Batch_made;
int Stdout_error;

int Opt_visible;
int Opt_foreground;
int Opt_settings;

namespace {

// A DosDelete that reports the file in use is tried again at once, up to
// this many attempts in all: the DOS side may still be closing it.
constexpr int kDeleteAttempts = 10000;

void out_of_memory() {
  fail_run("%s: Out of memory (%ld).\n", Exename.c_str(),
           static_cast<long>(ERROR_NOT_ENOUGH_MEMORY));
}

void release(std::string& s) { std::string().swap(s); }

void delete_batchfile() {
  APIRET rc;
  int attempts = 0;
  do {
    rc = DosDelete(Batname.c_str());
    ++attempts;
  } while (rc == ERROR_SHARING_VIOLATION && attempts < kDeleteAttempts);
  if (rc != NO_ERROR) {
    std::fprintf(stderr, "%s: DosDelete on '%s' failed (%ld).\n", Exename.c_str(), Batname.c_str(),
                 static_cast<long>(rc));
  }
}

}  // namespace

void end_run(int status) { std::exit(status); }

void fail_run(const char* format, ...) {
  std::string detail = crt::last_failure();
  if (!detail.empty()) std::fprintf(stderr, "%s: %s\n", Exename.c_str(), detail.c_str());
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  end_run(-1);
}

void install_memory_handler() { std::set_new_handler(out_of_memory); }

void list_end_of_run() {
  APIRET rc = DosExitList(EXLST_ADD, end_of_run);
  if (rc != NO_ERROR)
    fail_run("%s: DosExitList failed (%ld).\n", Exename.c_str(), static_cast<long>(rc));
}

void end_of_run(ULONG) {
  // Ending a session that has ended already does nothing.
  if (Sessid != 0) DosStopSession(STOP_SESSION_SPECIFIED, Sessid);
  // Only a batch file of this run's making: a name that someone else's
  // file held is not ours to remove.
  if (Batch_made && !Batname.empty()) DosDelete(Batname.c_str());
  DosExitList(EXLST_EXIT, nullptr);
}

void cleanup() {
  if (Piphand != NO_PIPE) DosDisConnectNPipe(Piphand);
  if (Rcdpipe != NO_PIPE) DosDisConnectNPipe(Rcdpipe);
  if (!Batname.empty() && Batch_made) delete_batchfile();
  Batch_made = 0;
  for (std::string* s : {&PgmTitle, &PgmCmdLine, &PgmSettingsFile, &Exename, &PQbasename, &Pname,
                         &Errpname, &Batname, &Command, &Tempdir})
    release(*s);
}
