// The DOS messages of the session, one named function each, so that every
// use says the same words.
#ifndef ZARVEL_VDM_BASE_MESSAGES_H
#define ZARVEL_VDM_BASE_MESSAGES_H

#include <string>

namespace msg {

std::string syntax_error();
std::string bad_command();
std::string required_parameter_missing();
std::string file_not_found();
std::string file_not_found(const std::string& name);
std::string file_creation_error(const std::string& name);
std::string invalid_directory();
std::string invalid_drive();
std::string invalid_switch(char letter);
std::string label_not_found();
std::string batch_file_missing();
std::string variable_not_defined(const std::string& name);
std::string read_fault(const std::string& name);
std::string access_denied(const std::string& name);
std::string unable_to_create_directory();
std::string cannot_remove_directory();
std::string duplicate_file_name();
std::string copy_onto_itself();
std::string cannot_copy(const std::string& name);
std::string cannot_copy_several();
std::string cannot_make_pipe();
std::string out_of_memory();
std::string for_cannot_be_nested();
std::string cannot_run(const std::string& name, const std::string& reason);

}  // namespace msg

// Writes the message as a line on standard error; returns 1, the exit code
// of a failed internal command.
int fail_with(const std::string& message);

#endif  // ZARVEL_VDM_BASE_MESSAGES_H
