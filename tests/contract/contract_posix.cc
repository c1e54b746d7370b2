// The contract's client on the POSIX layer: a writer of the pipe's FIFO.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "platform/hostpath.h"
#include "platform/posix.h"
#include "tests/contract/contract.h"
#include "tests/support/child.h"

namespace {

// Kept at file scope so that the directory object lasts beyond contract_begin, until the next test
// replaces it.
std::unique_ptr<TempDir> pipe_dir;

}  // namespace

void contract_begin(const std::string& name, const std::string& value) {
  pipe_dir = std::make_unique<TempDir>();
  ::setenv("ZARVEL_PIPE_DIR", pipe_dir->path().c_str(), 1);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void contract_client_write(const std::string& name, const std::string& bytes) {
  std::string fifo;
  if (!is_pipe_name(name, &fifo)) return;
  // The FIFO must exist already, as the open does not create it. A bad name or a failed open
  // writes nothing and reports nothing.
  int fd = ::open((run_dir_path() + "/" + fifo).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  write_all(fd, bytes.data(), bytes.size());
  ::close(fd);
}
