/*
 * Builds the texts of the session's messages and ends a failed command with one. The functions in
 * msg return bare text, with no line end and nothing written. A command hands that text to
 * fail_with, so "return fail_with(msg::syntax_error());" both reports the failure and leaves the
 * command.
 */
#include "vdm/base/messages.h"

#include "vdm/base/output.h"

namespace msg {

std::string syntax_error() { return "Syntax error"; }
std::string bad_command() { return "Bad command or file name"; }
std::string required_parameter_missing() { return "Required parameter missing"; }
std::string file_not_found() { return "File not found"; }
std::string file_not_found(const std::string& name) { return "File not found - " + name; }
std::string file_creation_error(const std::string& name) { return "File creation error - " + name; }
std::string invalid_directory() { return "Invalid directory"; }
std::string invalid_drive() { return "Invalid drive specification"; }
// The letter is shown in the case it was given. It is made a string first, because adding a char
// to a literal would move the pointer instead of joining text.
std::string invalid_switch(char letter) { return "Invalid switch - /" + std::string(1, letter); }
std::string label_not_found() { return "Label not found"; }
std::string batch_file_missing() { return "Batch file missing"; }
std::string variable_not_defined(const std::string& name) {
  return "Environment variable " + name + " not defined";
}
std::string read_fault(const std::string& name) { return "Read fault reading " + name; }
std::string access_denied(const std::string& name) { return "Access denied - " + name; }
std::string unable_to_create_directory() { return "Unable to create directory"; }
// One text covers three causes, so a caller need not find out which it was.
std::string cannot_remove_directory() {
  return "Invalid path, not directory, or directory not empty";
}
std::string duplicate_file_name() { return "Duplicate file name or file not found"; }
std::string copy_onto_itself() { return "File cannot be copied onto itself"; }
std::string cannot_copy(const std::string& name) { return "Cannot copy " + name; }
std::string cannot_copy_several() { return "Cannot copy several files into one"; }
std::string cannot_make_pipe() { return "Cannot make a pipe"; }
std::string out_of_memory() { return "Out of memory"; }
std::string for_cannot_be_nested() { return "FOR cannot be nested"; }
std::string cannot_run(const std::string& name, const std::string& reason) {
  return "Cannot run " + name + ": " + reason;
}

}  // namespace msg

// The result is 1 even when standard error cannot be written.
int fail_with(const std::string& message) {
  err_line(message);
  return 1;
}
