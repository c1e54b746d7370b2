// Process information, environment and file deletion on POSIX.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/hostpath.h"
#include "platform/os2.h"
#include "platform/posix.h"

// Hands out pointers to storage kept here: one PIB shared by all threads, and a TIB that lasts
// only as long as the calling thread. Only the process, parent and thread ids are filled in; other
// values stay zero.
APIRET DosGetInfoBlocks(PTIB* pptib, PPIB* pppib) {
  static PIB pib;
  thread_local TIB2 tib2;
  thread_local TIB tib;
  pib.pib_ulpid = static_cast<ULONG>(::getpid());
  pib.pib_ulppid = static_cast<ULONG>(::getppid());
  tib2.tib2_ultid = static_cast<ULONG>(::gettid());
  tib.tib_ptib2 = &tib2;
  if (pptib != nullptr) *pptib = &tib;
  if (pppib != nullptr) *pppib = &pib;
  return NO_ERROR;
}

APIRET DosScanEnv(PCSZ name, PCSZ* value) {
  const char* found = std::getenv(name);
  // *value is left untouched when the variable is not set.
  if (found == nullptr) return ERROR_ENVVAR_NOT_FOUND;
  *value = found;
  return NO_ERROR;
}

APIRET DosDelete(PCSZ file_name) {
  if (::unlink(host_path(file_name).c_str()) != 0) return error_from_errno(errno);
  return NO_ERROR;
}
