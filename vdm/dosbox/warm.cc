#include "vdm/dosbox/warm.h"

#include "vdm/dosbox/pool.h"
#include "vdm/dosbox/runner.h"
#include "vdm/program.h"

namespace {

// How long a new engine may take to boot (many starting at once on a
// small machine take seconds).
constexpr int kStartMs = 30000;

}  // namespace

bool run_warm(const DosRequest& request, const DosSettings& settings, const DosPlan& plan,
              int* code, std::string* error) {
  if (!settings.warm || request.window) return false;
  // An engine may end (idle, stopped) between being found and taking the
  // request; the next one is tried, as nothing of the run has run.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Run run;
    if (!connect_engine(request, settings, &run.channel)) return false;
    if (!send_request(run, plan)) continue;
    switch (wait_for_start(&run, kStartMs)) {
      case Start::kStarted:
        *code = relay_to_end(&run, plan, request, settings, error);
        return true;
      case Start::kInterrupted:
        *code = kExitNoCode;
        return true;
      case Start::kFailed:
        *error = "cannot prepare a DOS session";
        *code = kExitNoCode;
        return true;
      case Start::kGone:
        break;
    }
  }
  return false;
}
