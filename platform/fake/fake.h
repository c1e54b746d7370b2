// A fake of the OS/2 services for unit tests of the program's logic.
//
// A test writes a Script of what each service answers, runs the logic, and
// then reads the journal: one line per call, in call order, naming what the
// logic passed. The run-time's file calls (crt::fopen and friends) are the
// real ones, on real files.
//
// Where the POSIX layer refuses a call, the fake refuses it with the same
// code (a bad pipe name, a mode FIFOs cannot offer, an unknown handle, a
// read before the connect, a wrong STARTDATA length, a thread still
// running under DCWW_NOWAIT): the contract test holds both to it.
#ifndef ZARVEL_PLATFORM_FAKE_FAKE_H
#define ZARVEL_PLATFORM_FAKE_FAKE_H

#include <map>
#include <string>
#include <vector>

#include "platform/os2.h"

namespace fake {

// One DosRead's answer: up to the requested length of `bytes` (the rest is
// left for the next read), with `rc` once the last of them is handed out.
struct Read {
  std::string bytes;
  APIRET rc = NO_ERROR;
};

struct Script {
  ULONG pid = 1234;
  APIRET info_blocks = NO_ERROR;
  std::map<std::string, std::string> env;
  int setmode_result = 0x4000;                     // the previous mode, or -1
  std::map<std::string, APIRET> create;            // by pipe name; default success
  std::map<std::string, APIRET> connect;           // by pipe name; default success
  std::map<std::string, std::vector<Read>> reads;  // by pipe name; then end
  APIRET start_session = NO_ERROR;
  APIRET create_thread = NO_ERROR;
  int sharing_violations = 0;               // DosDelete reports 32 this often first,
  APIRET delete_result = NO_ERROR;          // then this; NO_ERROR deletes the file
  RESULTCODES child_result = {TC_EXIT, 0};  // what DosWaitChild reports
  std::string private_tempdir;              // crt::private_tempdir's answer
};

// Runs the exit list's routines, as the end of the process does (an exit
// runs them too).
void run_exit_list(ULONG termination);

// Starts a new scenario: the script in force, an empty journal.
void reset(const Script& script);

// Also writes each journal line to `fd`, so a test can read the journal of
// a run that ended its process. Each mirrored line begins with the calling
// thread's id and a '|': 1 for the first thread, then as DosCreateThread
// gave them.
void mirror_journal(int fd);

// A DOS-side client of pipe `name`: it opens the pipe, writes `bytes` and
// closes it. The bytes come after any the script gives.
void client_write(const std::string& name, const std::string& bytes);

std::vector<std::string> journal();

}  // namespace fake

#endif  // ZARVEL_PLATFORM_FAKE_FAKE_H
