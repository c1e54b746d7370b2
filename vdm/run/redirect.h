// Opening redirection targets by their DOS names, and putting a command's
// standard handles in place for the time it runs.
#ifndef ZARVEL_VDM_RUN_REDIRECT_H
#define ZARVEL_VDM_RUN_REDIRECT_H

#include <string>
#include <vector>

#include "vdm/read/line.h"
#include "vdm/state/shell.h"

// The host file behind a DOS name: \PIPE\x is the FIFO x in the pipe
// directory, NUL is /dev/null, CON is the session's console (returned as
// an empty string: the caller uses the console's descriptor).
std::string target_path(const Shell& shell, const std::string& dos_name);

// Opens a target; -1 with a DOS message in *error when it cannot be opened.
// A pipe is opened without waiting: a pipe nobody reads is an error, not a
// hang.
int open_target(const Shell& shell, const Redirection& r, std::string* error);

// Saves standard input, output and error, and gives them back on
// destruction.
class SavedHandles {
 public:
  SavedHandles();
  ~SavedHandles();
  SavedHandles(const SavedHandles&) = delete;
  SavedHandles& operator=(const SavedHandles&) = delete;

 private:
  int saved_[3];
};

// After CTTY NUL: the standard handles that are still the session's
// console are put on NUL for the command.
void drop_console(const Shell& shell);

// Opens every target of a command and puts them in place. On failure
// nothing is changed and *error tells why.
bool apply_redirections(const Shell& shell, const std::vector<Redirection>& redirections,
                        std::string* error);

#endif  // ZARVEL_VDM_RUN_REDIRECT_H
