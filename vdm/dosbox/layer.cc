#include "vdm/dosbox/layer.h"

#include <utility>

#include "vdm/base/output.h"
#include "vdm/dosbox/cold.h"
#include "vdm/dosbox/warm.h"
#include "vdm/run/exitcodes.h"
#include "vdm/run/interrupt.h"

namespace {

class HostDosLayer : public DosLayer {
 public:
  EngineFound connect_engine(const DosRequest& request, Fd* channel, std::string* why) override {
    return ::connect_engine(request, request.settings, channel, why);
  }
  bool make_engine(const DosRequest& request, Fd* hold, std::string* why) override {
    return ::make_engine(request, request.settings, hold, why);
  }
  bool run_warm(const DosRequest& request, const DosPlan& plan, Fd channel, int* code,
                std::string* error) override {
    return ::run_warm(request, request.settings, plan, std::move(channel), code, error);
  }
  int run_cold(const DosRequest& request, const DosPlan& plan, std::string* error) override {
    return ::run_cold(request, request.settings, plan, error);
  }
  bool interrupted() override { return ::interrupted(); }
  void say(const DosRequest& request, const std::string& line) override {
    write_fd(request.screen, line + "\r\n");
  }
};

// Whether the run is for an engine: not with DOS_ENGINE=COLD, nor with a
// window (an engine has none), nor with DOS_ENGINE_IDLE=0 (no engine
// would stay).
bool wants_engine(const DosRequest& request) {
  const DosSettings& settings = request.settings;
  return settings.warm && !request.window && settings.engine_idle_s > 0;
}

// Each later run would say the same.
void say_no_engine(DosLayer& layer, const DosRequest& request, const std::string& why) {
  if (layer.said_no_engine) return;
  layer.said_no_engine = true;
  layer.say(request, "zarvel-vdm: no warm engine (" + why + "): DOS programs run cold");
}

// True with *code when an engine ran the program.
bool run_in_engine(DosLayer& layer, const DosRequest& request, const DosPlan& plan, int* code,
                   std::string* error, Fd* hold) {
  // An interrupted session tries no other engine and makes none.
  for (int attempt = 0; attempt < 3 && !layer.interrupted(); ++attempt) {
    Fd channel;
    std::string why;
    EngineFound found = layer.connect_engine(request, &channel, &why);
    if (found == EngineFound::kConnected) {
      if (layer.run_warm(request, plan, std::move(channel), code, error)) return true;
      continue;
    }
    if (found == EngineFound::kNone && layer.make_engine(request, hold, &why)) return false;
    if (found != EngineFound::kBooting && !why.empty()) say_no_engine(layer, request, why);
    return false;
  }
  return false;
}

}  // namespace

DosLayer& host_dos_layer() {
  static HostDosLayer layer;
  return layer;
}

int run_planned(DosLayer& layer, const DosRequest& request, const DosPlan& plan,
                std::string* error) {
  int code = 0;
  // An engine made for later runs boots once this one has ended (as this
  // returns): booting beside it, it made it twice as slow.
  Fd hold;
  if (wants_engine(request) && run_in_engine(layer, request, plan, &code, error, &hold))
    return code;
  if (layer.interrupted()) return kExitNoCode;
  return layer.run_cold(request, plan, error);
}
