/*
 * Expands a batch line in one pass from left to right. Inserted text goes straight to the output
 * and is not scanned again, so a '%' inside a value stays as it is.
 */
#include "vdm/read/expand.h"

#include "vdm/base/text.h"

namespace {

// After one SHIFT, %0 gives params[1]; a number past the last argument gives an empty string.
std::string param(const Batch& batch, size_t n) {
  size_t index = batch.shift + n;
  return index < batch.params.size() ? batch.params[index] : "";
}

// %*: the arguments as typed, separators and all (MASM and LINK take
// "a.asm,a.obj;"); after SHIFT, those left, one blank apart.
std::string all_args(const Batch& batch) {
  if (batch.shift == 0 && !batch.tail.empty()) {
    // Separators are skipped only in front; at the end just blanks go, so the ';' of
    // "a.asm,a.obj;" stays.
    size_t start = batch.tail.find_first_not_of(" \t,;=");
    size_t end = batch.tail.find_last_not_of(" \t");
    return start == std::string::npos ? "" : batch.tail.substr(start, end - start + 1);
  }
  std::string all;
  for (size_t i = batch.shift + 1; i < batch.params.size(); ++i) {
    if (!all.empty()) all += ' ';
    all += batch.params[i];
  }
  return all;
}

}  // namespace

std::string expand_batch_line(const std::string& line, const Batch& batch, int errorlevel,
                              const Environment& env) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      out += line[i];
      continue;
    }
    if (i + 1 >= line.size()) break;  // a '%' at the end is dropped
    char next = line[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
    } else if (next >= '0' && next <= '9') {
      // One digit only: "%12" is parameter 1 followed by "2".
      out += param(batch, static_cast<size_t>(next - '0'));
      ++i;
    } else if (next == '*') {
      out += all_args(batch);
      ++i;
    } else if (next == '?') {
      out += std::to_string(errorlevel);
      ++i;
    } else {
      size_t close = line.find('%', i + 1);
      // Only the '%' goes; the characters after it are copied as plain text.
      if (close == std::string::npos) continue;  // no closing '%': dropped
      std::string name = line.substr(i + 1, close - i - 1);
      std::string value = env_value(env, name);
      if (is_dos_variable((name + "=" + value).c_str())) out += value;
      i = close;
    }
  }
  return out;
}
