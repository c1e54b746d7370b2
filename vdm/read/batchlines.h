// Reading a batch file a line at a time, as COMMAND.COM does: it opens the
// file for each line and reads on from where the last line ended, so a
// batch file that appends to itself runs what it appended.
#ifndef ZARVEL_VDM_READ_BATCHLINES_H
#define ZARVEL_VDM_READ_BATCHLINES_H

#include <string>

enum class BatchRead { kLine, kEnd, kMissing };

// The line at *offset (its end CR LF, LF or a CR alone), moving *offset
// past it; kEnd at the file's end or its end-of-file mark (Ctrl-Z);
// kMissing when the file cannot be opened.
BatchRead read_batch_line(const std::string& path, long long* offset, std::string* line);

// The offset just after the line that holds label `label` (":NAME", the
// first eight characters counting, in any case); -1 when there is none.
long long find_batch_label(const std::string& path, const std::string& label);

#endif  // ZARVEL_VDM_READ_BATCHLINES_H
