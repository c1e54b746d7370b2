// Taking a command line apart: commands joined by '|', each with its
// redirections taken out, and the command word split from its tail.
#ifndef ZARVEL_VDM_READ_LINE_H
#define ZARVEL_VDM_READ_LINE_H

#include <string>
#include <vector>

struct Redirection {
  bool input = false;        // "<"; otherwise output
  bool append = false;       // ">>"
  bool with_stderr = false;  // ">&" and ">>&"
  std::string name;          // a DOS name, quotes removed
};

struct Command {
  std::string text;  // the line with its redirections taken out
  std::vector<Redirection> redirections;
};

// Splits `line` at each '|' outside double quotes and takes the
// redirections out of each part. Returns false, with a message, when a
// redirection names nothing or a '|' has no command on one side.
bool parse_line(const std::string& line, std::vector<Command>* commands, std::string* error);

// The command word (up to a blank; a quoted word may hold blanks) and the
// rest of the text after it, its leading delimiter included. An internal
// command's name also ends where DOS ends it: "dir/w", "echo.", "cd..".
void split_command(const std::string& text, std::string* word, std::string* tail);

// Arguments of a batch file: separated by blanks, tabs, ',', ';' or '=';
// double quotes group and stay part of the argument.
std::vector<std::string> split_batch_args(const std::string& tail);

#endif  // ZARVEL_VDM_READ_LINE_H
