#include "vdm/dosbox/warm.h"

#include <utility>

#include "vdm/dosbox/runner.h"

namespace {

// How long a new engine may take to boot (many starting at once on a
// small machine take seconds).
constexpr int kStartMs = 30000;

}  // namespace

bool run_warm(const DosRequest& request, const DosSettings& settings, const DosPlan& plan,
              Fd channel, int* code, std::string* error) {
  Run run;
  run.channel = std::move(channel);
  if (!send_request(run, plan)) return false;
  bool gone = false;
  *code = run_to_end(&run, kStartMs, plan, request, settings, error, &gone);
  return !gone;
}
