// A DOS program's run as DOSBox is given it, cold or warm: the files of
// drive Y: (MERGE.COM with what it runs, the input, the output FIFO), the
// drives, and what is read back once the program has ended.
#ifndef ZARVEL_VDM_DOSBOX_RUNDIR_H
#define ZARVEL_VDM_DOSBOX_RUNDIR_H

#include <string>
#include <vector>

#include "vdm/dosbox/config.h"
#include "vdm/dosbox/engine.h"

// The directory that is drive Y: for one run.
class RunDir {
 public:
  // A fresh one under `base`, removed with everything in it at the end.
  bool make(const std::string& base);
  // An engine's, which stays.
  void use(const std::string& path) { path_ = path; }
  RunDir() = default;
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;
  ~RunDir();
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool owned_ = false;
};

bool write_whole_file(const std::string& path, const void* data, size_t size);
bool write_whole_file(const std::string& path, const std::string& text);
// The first 4 KiB of a file (an engine's pid, a process's command line);
// "" when it cannot be read.
std::string read_small_file(const std::string& path);

// The drives and where the program is on them; false when DOSBox cannot
// be given them.
bool prepare_drives(const DosRequest& request, const RunDir& dir, DosDrives* drives,
                    std::string* program, std::string* error);

// The program line, "Y:\MERGE.COM" with the run's input and output, after
// writing MERGE.COM, what it runs (Y:\MERGE.TXT) and the input (Y:\IN).
bool make_program_line(const DosRequest& request, const RunDir& dir, const std::string& program,
                       std::string* line, std::string* error);

// Copies what the FIFO holds to `output`, without waiting; once a write
// fails (its reader is gone) *output_open turns false and the rest is
// read and dropped.
void relay_available(int fifo, int output, bool* output_open);

// Once the program has ended: what it wrote to its standard error on a
// file of its own goes to `error_to`; then its exit code, or 255 with
// *error set when it waited for a key or gave none.
int program_result(const RunDir& dir, int error_to, std::string* error);

// DOSBox's environment: the caller's, with HOME (DOSBox's own files go
// there, never into the user's ~/.dosbox), the preloaded object and, for
// a session without a window, SDL's dummy drivers. New host files get
// lower-case names (see preload.cc), except in `run_dir`, which is the
// run's or the engine's own.
std::vector<std::string> dosbox_environment(const DosRequest& request, const DosSettings& settings,
                                            const std::string& home, const std::string& run_dir);

// Says what went wrong with the program `word`; returns `code`.
int report(const std::string& word, const std::string& error, int code);

#endif  // ZARVEL_VDM_DOSBOX_RUNDIR_H
