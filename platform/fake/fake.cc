// The fake layer's services: scripted answers, journaled calls.
#include "platform/fake/fake.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/crt.h"
#include "platform/hostpath.h"
#include "platform/no_destroy.h"

namespace fake {
namespace {

// Answers the Dos and crt calls from a script instead of a system, and journals them as text
// lines. A caller sets the script with reset(), lets the program run, then reads journal(). Most
// calls follow one path: take this mutex, record the call, then return what the script or the pipe
// table says. Script, journal, pipes, threads and exit list are shared by the threads, and the
// mutex is not recursive, so code that may call back into the layer has to run after it is
// released.
std::mutex mutex;  // the return-code thread calls in too
// Never destroyed: a run that ends with its return-code thread still in a
// call must not pull the script away under it.
Script& current() {
  static NoDestroy<Script> object;
  return *object;
}
std::vector<std::string>& lines() {
  static NoDestroy<std::vector<std::string>> object;
  return *object;
}
int mirror_fd = -1;
// One end of a pipe made by DosCreateNPipe. The name is the full one the caller gave, and it is
// the key under which the script's connect results and reads are looked up.
struct FakePipe {
  std::string name;
  bool connected = false;
};
std::map<HPIPE, FakePipe>& pipes() {
  static NoDestroy<std::map<HPIPE, FakePipe>> object;
  return *object;
}
// The thread's id as DosCreateThread gave it; 1 for the first thread.
thread_local TID current_tid = 1;
std::map<TID, pthread_t>& threads() {
  static NoDestroy<std::map<TID, pthread_t>> object;
  return *object;
}
// Counts the sharing violations DosDelete has given since the last reset(), over all file names
// together.
int deletes_refused = 0;
std::vector<PFNEXITLIST>& exit_list() {
  static NoDestroy<std::vector<PFNEXITLIST>> object;
  return *object;
}
TID next_tid = 2;  // thread 1 is the process's first thread

// Expects the caller to hold the mutex. The thread id goes only into the mirrored line, so a first
// thread's DosSleep(50) is "DosSleep 50" in the journal and "1|DosSleep 50" on the descriptor.
// Mirrored lines are written at once, so they outlast a process that ends before its journal is
// read.
void record(const std::string& line) {
  lines().push_back(line);
  if (mirror_fd >= 0) {
    std::string out = std::to_string(current_tid) + "|" + line + "\n";
    (void)!::write(mirror_fd, out.data(), out.size());
  }
}

// Quotes mark real strings, which keeps a null pointer (null) apart from the text "null" ('null')
// and from an empty string ('').
std::string text_or_null(const char* s) { return s ? "'" + std::string(s) + "'" : "null"; }

// The settings block as the session reads it, up to the empty string that
// closes it, each NUL shown as "\0".
std::string block_text(const BYTE* block) {
  if (block == nullptr) return "null";
  std::string out = "'";
  // Each step jumps over one string and its NUL, and the empty string stops the loop. A block
  // holding A=1 and B=2 comes out as 'A=1\0B=2\0\0'. Without the closing empty string the loop
  // would read past the block.
  for (const char* p = reinterpret_cast<const char*>(block); *p != '\0'; p += std::strlen(p) + 1)
    out += std::string(p) + "\\0";
  return out + "\\0'";
}

// Carries DosCreateThread's arguments into the new thread. It lives on the heap because the
// creating call may return before the thread has read it.
struct ThreadStart {
  PFNTHREAD entry;
  ULONG param;
  TID tid;
};

void* run_thread(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  // Set before the entry routine runs, so that the first call the thread makes is already mirrored
  // under its own id.
  current_tid = start->tid;
  start->entry(start->param);
  return nullptr;
}

// The pipe behind a handle; null for a handle that names none.
FakePipe* find_pipe(HPIPE handle) {
  auto it = pipes().find(handle);
  return it == pipes().end() ? nullptr : &it->second;
}

// Gives the journal a readable name for a handle; an unknown handle 7 shows as "#7", so calls on
// bad handles are journaled too.
std::string pipe_label(HPIPE handle) {
  FakePipe* p = find_pipe(handle);
  return p != nullptr ? p->name : "#" + std::to_string(handle);
}

}  // namespace

// Starts a new scenario. Threads, next_tid and the mirror descriptor are left as they are, so
// thread ids go on counting across resets. Pointers handed out by DosScanEnv point into the old
// script and must not be used afterwards.
void reset(const Script& script) {
  std::lock_guard<std::mutex> lock(mutex);
  current() = script;
  lines().clear();
  pipes().clear();
  exit_list().clear();
  deletes_refused = 0;
}

void mirror_journal(int fd) {
  std::lock_guard<std::mutex> lock(mutex);
  mirror_fd = fd;
}

// Returns a copy made under the lock, since other threads may still be adding lines.
std::vector<std::string> journal() {
  std::lock_guard<std::mutex> lock(mutex);
  return lines();
}

// Takes the list away under the lock and runs it after release, in the order of adding. The
// routines may make Dos calls, which would deadlock if the mutex were still held. As the list is
// emptied first, a second run calls nothing unless routines were added since.
void run_exit_list(ULONG termination) {
  std::vector<PFNEXITLIST> list;
  {
    std::lock_guard<std::mutex> lock(mutex);
    list = exit_list();
    exit_list().clear();
  }
  for (PFNEXITLIST routine : list) routine(termination);
}

// Queues bytes behind the reads already scripted for that name. The pipe need not exist yet, but
// the name must be spelled as DosCreateNPipe gets it, or DosRead will not find the bytes.
void client_write(const std::string& name, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex);
  current().reads[name].push_back(Read{bytes, NO_ERROR});
}

}  // namespace fake

using fake::mutex;
using fake::record;

// The blocks are static because the caller keeps the pointers after the return; a later call
// refreshes the process id in the same block.
APIRET DosGetInfoBlocks(PTIB* pptib, PPIB* pppib) {
  static PIB pib;
  static TIB tib;
  std::lock_guard<std::mutex> lock(mutex);
  record("DosGetInfoBlocks");
  if (fake::current().info_blocks != NO_ERROR) return fake::current().info_blocks;
  pib.pib_ulpid = fake::current().pid;
  *pptib = &tib;
  *pppib = &pib;
  return NO_ERROR;
}

// The value points into the script's own map, so it stays good until reset() replaces the script.
APIRET DosScanEnv(PCSZ name, PCSZ* value) {
  std::lock_guard<std::mutex> lock(mutex);
  record(std::string("DosScanEnv ") + name);
  auto it = fake::current().env.find(name);
  if (it == fake::current().env.end()) return ERROR_ENVVAR_NOT_FOUND;
  *value = it->second.c_str();
  return NO_ERROR;
}

APIRET DosDelete(PCSZ file_name) {
  std::lock_guard<std::mutex> lock(mutex);
  record(std::string("DosDelete ") + file_name);
  // The scripted refusals come first: with sharing_violations at 2, two calls fail and the third
  // goes on to delete_result. That lets a caller's retry loop be followed to its success.
  if (fake::deletes_refused < fake::current().sharing_violations) {
    ++fake::deletes_refused;
    return ERROR_SHARING_VIOLATION;
  }
  if (fake::current().delete_result != NO_ERROR) return fake::current().delete_result;
  // Really removes the file on the host, and its result is not looked at: a file that is already
  // gone still counts as deleted.
  std::remove(host_path(file_name).c_str());
  return NO_ERROR;
}

// The lock is confined to the inner block because std::exit runs the exit list, which takes the
// mutex again. A thread ending while it held the lock would likewise stop the others.
void DosExit(ULONG action, ULONG result) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    record("DosExit " + std::to_string(action) + " " + std::to_string(result));
  }
  if (action == EXIT_THREAD) pthread_exit(nullptr);
  std::exit(static_cast<int>(result));
}

APIRET DosCreateNPipe(PCSZ name, PHPIPE pipe, ULONG open_mode, ULONG pipe_mode, ULONG out_buffer,
                      ULONG in_buffer, ULONG timeout_ms) {
  std::lock_guard<std::mutex> lock(mutex);
  record(std::string("DosCreateNPipe ") + name + " " + std::to_string(open_mode) + " " +
         std::to_string(pipe_mode) + " " + std::to_string(out_buffer) + " " +
         std::to_string(in_buffer) + " " + std::to_string(timeout_ms));
  std::string short_name;
  if (!is_pipe_name(name, &short_name)) return ERROR_PATH_NOT_FOUND;
  // The low two bits are the access mode, of which 3 is not a valid value. Message and no-wait
  // pipes are refused because DosRead here knows only a byte stream.
  if ((open_mode & 3) > NP_ACCESS_DUPLEX ||
      (pipe_mode & (NP_TYPE_MESSAGE | NP_READMODE_MESSAGE | NP_NOWAIT)) != 0)
    return ERROR_INVALID_PARAMETER;
  auto it = fake::current().create.find(name);
  if (it != fake::current().create.end() && it->second != NO_ERROR) return it->second;
  for (const auto& [handle, p] : fake::pipes()) {
    if (p.name == name) return ERROR_PIPE_BUSY;  // one instance a name
  }
  // Handles count up from 1. Size plus one is not yet in use because pipes leave the table only
  // all together, in reset(); disconnecting keeps the entry.
  HPIPE handle = static_cast<HPIPE>(fake::pipes().size() + 1);
  fake::pipes()[handle].name = name;
  *pipe = handle;
  return NO_ERROR;
}

APIRET DosConnectNPipe(HPIPE pipe) {
  std::lock_guard<std::mutex> lock(mutex);
  record("DosConnectNPipe " + fake::pipe_label(pipe));
  fake::FakePipe* p = fake::find_pipe(pipe);
  if (p == nullptr) return ERROR_INVALID_HANDLE;
  // A name without a scripted result connects at once, with no client to wait for. A scripted
  // failure leaves the connected state as it was.
  auto it = fake::current().connect.find(p->name);
  APIRET rc = it == fake::current().connect.end() ? NO_ERROR : it->second;
  if (rc == NO_ERROR) p->connected = true;
  return rc;
}

APIRET DosDisConnectNPipe(HPIPE pipe) {
  std::lock_guard<std::mutex> lock(mutex);
  record("DosDisConnectNPipe " + fake::pipe_label(pipe));
  fake::FakePipe* p = fake::find_pipe(pipe);
  if (p == nullptr) return ERROR_INVALID_HANDLE;
  p->connected = false;
  return NO_ERROR;
}

APIRET DosRead(HFILE file, PVOID buffer, ULONG length, PULONG actual) {
  std::lock_guard<std::mutex> lock(mutex);
  record("DosRead " + fake::pipe_label(file) + " " + std::to_string(length));
  *actual = 0;
  fake::FakePipe* p = fake::find_pipe(file);
  if (p == nullptr) return ERROR_INVALID_HANDLE;
  if (!p->connected) return ERROR_PIPE_NOT_CONNECTED;
  std::vector<fake::Read>& queue = fake::current().reads[p->name];
  // Nothing queued gives success with zero bytes rather than waiting for a writer.
  if (queue.empty()) return NO_ERROR;
  fake::Read& next = queue.front();
  size_t n = std::min<size_t>(length, next.bytes.size());
  next.bytes.copy(static_cast<char*>(buffer), n);
  next.bytes.erase(0, n);
  *actual = static_cast<ULONG>(n);
  // The scripted code is held back until the last bytes of an entry are taken. With "hello" and an
  // error queued, reads of length 2 return "he" and "ll" with NO_ERROR, then "o" with the error.
  // An entry without bytes returns its code at once.
  if (!next.bytes.empty()) return NO_ERROR;
  APIRET rc = next.rc;
  queue.erase(queue.begin());
  return rc;
}

// The mutex is held until the thread is in the table, so the new thread's first journaled call
// waits until then. A failed start frees the start data and does not use up an id.
APIRET DosCreateThread(PTID tid, PFNTHREAD entry, ULONG param, ULONG flags, ULONG stack_size) {
  std::lock_guard<std::mutex> lock(mutex);
  record("DosCreateThread " + std::to_string(param) + " " + std::to_string(flags) + " " +
         std::to_string(stack_size));
  if (fake::current().create_thread != NO_ERROR) return fake::current().create_thread;
  if ((flags & CREATE_SUSPENDED) != 0) return ERROR_INVALID_PARAMETER;
  pthread_t thread;
  TID id = fake::next_tid;
  auto start = std::make_unique<fake::ThreadStart>(fake::ThreadStart{entry, param, id});
  if (pthread_create(&thread, nullptr, fake::run_thread, start.get()) != 0)
    return ERROR_MAX_THRDS_REACHED;
  start.release();  // the thread owns it now
  ++fake::next_tid;
  fake::threads()[id] = thread;
  *tid = id;
  return NO_ERROR;
}

APIRET DosWaitThread(PTID tid, ULONG option) {
  pthread_t thread;
  {
    std::lock_guard<std::mutex> lock(mutex);
    record("DosWaitThread " + std::to_string(*tid) + " " + std::to_string(option));
    auto it = fake::threads().find(*tid);
    if (it == fake::threads().end()) return ERROR_INVALID_THREADID;
    thread = it->second;
    if (option == DCWW_NOWAIT) {
      // A thread still running keeps its entry and can be waited for again; one that has ended is
      // joined by this very call, so its entry must go.
      if (pthread_tryjoin_np(thread, nullptr) != 0) return ERROR_THREAD_NOT_TERMINATED;
      fake::threads().erase(it);
      return NO_ERROR;
    }
    // Removed before the join, so a second wait for the same id gets ERROR_INVALID_THREADID
    // instead of joining twice. The join itself comes after the lock is released, because the
    // thread may need the mutex to finish.
    fake::threads().erase(it);
  }
  pthread_join(thread, nullptr);
  return NO_ERROR;
}

APIRET DosStartSession(PSTARTDATA s, PULONG session_id, PPID pid) {
  std::lock_guard<std::mutex> lock(mutex);
  // Other fields are read only when Length is at least 60; a shorter structure is journaled by its
  // length alone.
  if (s == nullptr || s->Length < 60) {
    record("DosStartSession Length=" + std::to_string(s ? s->Length : 0));
    return ERROR_INVALID_PARAMETER;
  }
  record(
      "DosStartSession Length=" + std::to_string(s->Length) +
      " Related=" + std::to_string(s->Related) + " FgBg=" + std::to_string(s->FgBg) +
      " TraceOpt=" + std::to_string(s->TraceOpt) + " PgmTitle=" + fake::text_or_null(s->PgmTitle) +
      " PgmName=" + fake::text_or_null(s->PgmName) +
      " PgmInputs=" + fake::text_or_null(reinterpret_cast<char*>(s->PgmInputs)) +
      " TermQ=" + fake::text_or_null(reinterpret_cast<char*>(s->TermQ)) + " Environment=" +
      fake::block_text(s->Environment) + " InheritOpt=" + std::to_string(s->InheritOpt) +
      " SessionType=" + std::to_string(s->SessionType) + " IconFile=" +
      fake::text_or_null(s->IconFile) + " PgmHandle=" + std::to_string(s->PgmHandle) +
      " PgmControl=" + std::to_string(s->PgmControl) + " InitXPos=" + std::to_string(s->InitXPos) +
      " InitYPos=" + std::to_string(s->InitYPos) + " InitXSize=" + std::to_string(s->InitXSize) +
      " InitYSize=" + std::to_string(s->InitYSize) + " Reserved=" + std::to_string(s->Reserved) +
      " ObjectBuffLen=" + std::to_string(s->ObjectBuffLen) +
      (s->ObjectBuffer ? "" : " ObjectBuffer=null"));
  // Checked after the journal line, so a scripted failure still shows what was asked for; the
  // session id and pid are then left unset.
  if (fake::current().start_session != NO_ERROR) return fake::current().start_session;
  *session_id = 1;
  *pid = 4321;
  return NO_ERROR;
}

// Returns at once with the scripted result and names the very pid asked for as the one that ended.
APIRET DosWaitChild(ULONG action, ULONG option, PRESULTCODES result, PPID ended, PID pid) {
  std::lock_guard<std::mutex> lock(mutex);
  record("DosWaitChild " + std::to_string(action) + " " + std::to_string(option) + " " +
         std::to_string(pid));
  if (result != nullptr) *result = fake::current().child_result;
  if (ended != nullptr) *ended = pid;
  return NO_ERROR;
}

APIRET DosStopSession(ULONG scope, ULONG session_id) {
  std::lock_guard<std::mutex> lock(mutex);
  record("DosStopSession " + std::to_string(scope) + " " + std::to_string(session_id));
  return NO_ERROR;
}

APIRET DosExitList(ULONG order, PFNEXITLIST routine) {
  std::lock_guard<std::mutex> lock(mutex);
  record("DosExitList " + std::to_string(order));
  // The low byte picks the command. The other bits are journaled but do not sort the list.
  if ((order & 0xFF) == EXLST_ADD) {
    if (routine == nullptr) return ERROR_INVALID_PARAMETER;
    // As the layer does, the list runs as the process ends.
    static bool at_exit = (std::atexit([] { fake::run_exit_list(TC_EXIT); }), true);
    (void)at_exit;
    // The exit handler above is registered once, at the first add, however many routines follow;
    // it runs what is listed at that time.
    fake::exit_list().push_back(routine);
  }
  return NO_ERROR;
}

// Does not sleep, so retry loops run at full speed and their delays are seen only in the journal.
APIRET DosSleep(ULONG ms) {
  std::lock_guard<std::mutex> lock(mutex);
  record("DosSleep " + std::to_string(ms));
  return NO_ERROR;
}

APIRET DosSetNPHState(HPIPE pipe, ULONG state) {
  std::lock_guard<std::mutex> lock(mutex);
  record("DosSetNPHState " + fake::pipe_label(pipe) + " " + std::to_string(state));
  if (fake::find_pipe(pipe) == nullptr) return ERROR_INVALID_HANDLE;
  // Refuses message reading as DosCreateNPipe does. Other states are accepted without being
  // stored.
  if ((state & NP_READMODE_MESSAGE) != 0) return ERROR_INVALID_PARAMETER;
  return NO_ERROR;
}

namespace crt {

// Takes no lock and leaves no journal line, unlike its neighbours.
bool interrupted() { return false; }

std::string private_tempdir() {
  std::lock_guard<std::mutex> lock(mutex);
  record("private_tempdir");
  return fake::current().private_tempdir;
}

// The stream itself is not changed. A mode other than O_BINARY is journaled as text.
int setmode(std::FILE* stream, int mode) {
  std::lock_guard<std::mutex> lock(mutex);
  record(std::string("setmode ") + (stream == stdout ? "stdout " : "other ") +
         (mode == O_BINARY ? "binary" : "text"));
  return fake::current().setmode_result;
}

}  // namespace crt
