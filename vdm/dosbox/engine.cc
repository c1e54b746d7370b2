// Running a DOS program in DOSBox, so that its output and exit code come
// back as a host program's do. One straight path: the request, its plan
// (plan.h), a runner of one of two forms chosen by the one policy of
// layer.h (warm.h: a fork of an engine of the user's; cold.h: a DOSBox of
// its own), the result.
#include "vdm/dosbox/engine.h"

#include <unistd.h>

#include <string>

#include "platform/host.h"
#include "vdm/base/output.h"
#include "vdm/base/text.h"
#include "vdm/console/terminfo.h"
#include "vdm/dosbox/config.h"
#include "vdm/dosbox/layer.h"
#include "vdm/dosbox/plan.h"
#include "vdm/run/exitcodes.h"
#include "vdm/run/interrupt.h"

namespace {

int report(const std::string& word, const std::string& error, int code) {
  err_line("zarvel-vdm: " + word + ": " + error);
  return code;
}

}  // namespace

int run_dos_request(const DosRequest& request) {
  const std::string& word = request.word;
  if (request.dosbox.empty()) {
    // Say where it was looked for.
    const std::string& named = request.dosbox_named;
    return report(word,
                  named.empty() ? "a DOS program, requires DOSBox, which is not on the PATH: "
                                  "apt-get install dosbox"
                                : "a DOS program, requires DOSBox: ZARVEL_DOSBOX names " + named +
                                      ", which is no program",
                  kExitCannotRun);
  }
  if (request.preload.empty())
    return report(word, "a DOS program, requires zarvel-dosbox.so beside zarvel-vdm",
                  kExitCannotRun);
  if (request.tail.find_first_of("<>|") != std::string::npos)
    return report(word, "DOSBox cannot pass <, > or | to a DOS program", kExitCannotRun);
  // The run's files go where only the user can reach them.
  std::string why;
  if (request.run_base != "/tmp" && checked_dir(request.run_base, true, &why).empty())
    return report(word, "cannot use " + request.run_base + ": " + why, kExitNoCode);
  const DosSettings& settings = request.settings;
  DosPlan plan;
  std::string error;
  int code;
  // A window shows the screen itself.
  ScreenPlan screen =
      settings.screen == DosSettings::Screen::kNone || request.window ? ScreenPlan::kNone
      : settings.screen == DosSettings::Screen::kOutput || request.screen_with_output ||
              same_file(request.screen, request.output)
          ? ScreenPlan::kWithOutput
          : ScreenPlan::kOwn;
  // A screen that is a terminal draws the program's own screen: in a
  // seen session once the program draws one, or from the start. One whose
  // type cannot place a cursor keeps to lines.
  using Screen = DosSettings::Screen;
  ScreenView view = screen == ScreenPlan::kNone                             ? ScreenView::kNone
                    : settings.screen == Screen::kFull                      ? ScreenView::kFull
                    : settings.screen == Screen::kScreen && request.visible ? ScreenView::kDrawn
                                                                            : ScreenView::kNone;
  TerminalCaps caps;
  if (view != ScreenView::kNone &&
      (::isatty(request.screen) == 0 || !terminal_caps(nullptr, &caps)))
    view = ScreenView::kNone;
  if (!plan_run(request, screen, view, &plan, &error, &code)) return report(word, error, code);
  plan.view_caps = caps;
  code = run_planned(host_dos_layer(), request, plan, &error);
  // Ended by an interrupt: the processor ends by it too, and says nothing.
  if (!error.empty() && !interrupted()) report(word, error, code);
  return code;
}
