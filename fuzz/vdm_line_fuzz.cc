// Fuzz target: zarvel-vdm's line handling: expansion, the tokenizer, the
// command word and batch arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vdm/read/expand.h"
#include "vdm/read/line.h"

// Takes one input as a batch line through expansion, parsing and splitting, and aborts when a
// result breaks a rule. Parameters and variables are fixed, so the input alone decides the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  Batch batch;
  batch.params = {"t.bat", "a", "b c"};
  std::string expanded = expand_batch_line(line, batch, 42, {"A=1", "PATH=C:\\BIN"});
  std::vector<Command> commands;
  std::string error;
  if (parse_line(expanded, &commands, &error)) {
    for (const Command& c : commands) {
      for (const Redirection& r : c.redirections)
        if (r.name.empty()) std::abort();
      std::string word, tail;
      split_command(c.text, &word, &tail);
      // Word and tail are cut from the text, so together they cannot outgrow it.
      if (word.size() + tail.size() > c.text.size()) std::abort();
      split_batch_args(tail);
    }
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
