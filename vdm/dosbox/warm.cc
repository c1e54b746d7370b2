#include "vdm/dosbox/warm.h"

#include "vdm/dosbox/pool.h"
#include "vdm/dosbox/runner.h"

namespace {

// How long a new engine may take to boot (many starting at once on a
// small machine take seconds).
constexpr int kStartMs = 30000;

}  // namespace

bool run_warm(const DosRequest& request, const DosSettings& settings, const DosPlan& plan,
              int* code, std::string* error) {
  // DOS_ENGINE_IDLE=0: no engine stays, so none is made.
  if (!settings.warm || request.window || settings.engine_idle_s <= 0) return false;
  // An engine may end (idle, stopped) between being found and taking the
  // request; the next one is tried, as nothing of the run has run.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Run run;
    if (!connect_engine(request, settings, &run.channel)) return false;
    if (!send_request(run, plan)) continue;
    bool gone = false;
    *code = run_to_end(&run, kStartMs, plan, request, settings, error, &gone);
    if (!gone) return true;
  }
  return false;
}
