#include "zarvel/session/batchfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/crt.h"
#include "platform/os2.h"
#include "zarvel/run/runstate.h"
#include "zarvel/session/template.h"

int build_batchfile(const std::string& batname, const std::string& errpname,
                    const std::string& command) {
  // The name is predictable and may sit in a shared directory: never write
  // through a link or into someone else's file.
  std::FILE* file = crt::fopen_private(batname.c_str());
  if (file == nullptr) return -1;
  // A batch file cut short (a full disk) would run part of the command:
  // it is whole, or it is gone and the run ends before any session.
  bool written = std::fputs(Batch_line1, file) >= 0 &&
                 std::fprintf(file, Batch_line2, command.c_str(), Pname.c_str()) >= 0 &&
                 std::fprintf(file, Batch_line3, errpname.c_str()) >= 0;
  int err = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    err = errno;
  }
  if (written) return 0;
  std::fprintf(stderr, "%s: cannot write %s: %s\n", Exename.c_str(), batname.c_str(),
               std::strerror(err));
  DosDelete(batname.c_str());
  return -1;
}
