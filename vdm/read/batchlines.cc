/*
 * Reads batch lines by byte offset, with no file held open and no state kept between calls but the
 * caller's offset. Blocks are read ahead, but the offset moves only past the line returned, so the
 * next call reads the remaining bytes again. The label search runs the same reader from the start
 * of the file, so both agree on where lines and the file end.
 */
#include "vdm/read/batchlines.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "platform/host.h"
#include "vdm/base/text.h"

namespace {

constexpr char kCtrlZ = 0x1A;

}  // namespace

BatchRead read_batch_line(const std::string& path, long long* offset, std::string* line) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return BatchRead::kMissing;
  line->clear();
  char buf[512];
  long long at = *offset;
  bool any = false;
  for (;;) {
    ssize_t n = ::pread(fd.get(), buf, sizeof buf, static_cast<off_t>(at));
    // A read error ends the loop as the file's end does; text gathered so far is still returned as
    // a line.
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[i];
      if (c == kCtrlZ) {
        *offset = at + i;  // the mark stays: nothing after it is read
        return any ? BatchRead::kLine : BatchRead::kEnd;
      }
      if (c == '\n' || c == '\r') {
        long long next = at + i + 1;
        // CR LF is one line end, even across two reads.
        char lf = 0;
        // When the CR is the last byte in the buffer, the byte after it is fetched on its own; at
        // the file's end that read gives nothing and the CR ends the line alone.
        if (c == '\r' && (i + 1 < n ? buf[i + 1] == '\n'
                                    : ::pread(fd.get(), &lf, 1, static_cast<off_t>(next)) == 1 &&
                                          lf == '\n'))
          ++next;
        *offset = next;
        return BatchRead::kLine;
      }
      *line += c;
      any = true;
    }
    at += n;
  }
  *offset = at;
  return any ? BatchRead::kLine : BatchRead::kEnd;
}

long long find_batch_label(const std::string& path, const std::string& label) {
  long long offset = 0;
  std::string read;
  while (read_batch_line(path, &offset, &read) == BatchRead::kLine) {
    std::string line = trim_blanks(read);
    if (line.size() < 2 || line[0] != ':' || line[1] == ':') continue;
    // For ":END x" the blank is at 4, so three characters, "END", are taken.
    std::string name = line.substr(1, line.find_first_of(" \t") - 1);
    // Only the first eight characters of a label count, as in DOS.
    if (strcasecmp(name.substr(0, 8).c_str(), label.substr(0, 8).c_str()) == 0) return offset;
  }
  return -1;
}
