#include "session/batchfile.h"

#include <cstdio>

#include "platform/crt.h"
#include "run/runstate.h"
#include "session/template.h"

int build_batchfile(const std::string& batname, const std::string& errpname,
                    const std::string& command) {
  // The name is predictable and may sit in a shared directory: never write
  // through a link or into someone else's file.
  std::FILE* file = crt::fopen_private(batname.c_str());
  if (file == nullptr) return -1;
  // Write errors are not examined: the session runs what reached the file.
  std::fputs(Batch_line1, file);
  std::fprintf(file, Batch_line2, command.c_str(), Pname.c_str());
  std::fprintf(file, Batch_line3, errpname.c_str());
  std::fclose(file);
  return 0;
}
