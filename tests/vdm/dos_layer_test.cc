// The choice between an engine and a DOSBox of the run's own, and the one
// retry policy, against a fake layer that scripts what the engines and
// DOSBox answer: no DOSBox runs here.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "vdm/dosbox/layer.h"
#include "vdm/run/exitcodes.h"

namespace {

// What the fake's engines do when a run connects: take it and end with
// `code`, or end before they take it.
struct Engine {
  EngineFound found;
  bool takes = true;
  int code = 0;
};

class FakeLayer : public DosLayer {
 public:
  std::deque<Engine> engines;  // one per connect; kNone once they run out
  bool can_make = true;
  std::string make_why = "full disk";
  bool interrupt_after_warm = false;
  int cold_code = 40;
  // What was asked of it.
  std::vector<std::string> calls;
  Fd boot_after;  // the engine's end of the hold make_engine gave
  bool held_while_cold = false;

  // Whether the engine made would boot now: the run holds it no longer.
  bool may_boot() const {
    struct pollfd p = {boot_after.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
  std::vector<std::string> said;

  EngineFound connect_engine(const DosRequest&, Fd* channel, std::string* why) override {
    calls.push_back("connect");
    if (engines.empty()) return EngineFound::kNone;
    Engine e = engines.front();
    engines.pop_front();
    pending_ = e;
    if (e.found == EngineFound::kConnected) channel->reset(::dup(0));
    if (e.found == EngineFound::kNoHome) *why = "no home";
    return e.found;
  }
  bool make_engine(const DosRequest&, Fd* hold, std::string* why) override {
    calls.push_back("make");
    int fds[2];
    if (::pipe(fds) == 0) {
      boot_after.reset(fds[0]);
      hold->reset(fds[1]);
    }
    if (!can_make) *why = make_why;
    return can_make;
  }
  bool run_warm(const DosRequest&, const DosPlan&, Fd channel, int* code,
                std::string*) override {
    calls.push_back(channel.ok() ? "warm" : "warm without a channel");
    interrupted_ = interrupt_after_warm;
    if (!pending_.takes) return false;
    *code = pending_.code;
    return true;
  }
  int run_cold(const DosRequest&, const DosPlan&, std::string*) override {
    calls.push_back("cold");
    held_while_cold = boot_after.ok() && !may_boot();
    return cold_code;
  }
  bool interrupted() override { return interrupted_; }
  void say(const DosRequest&, const std::string& line) override { said.push_back(line); }

 private:
  Engine pending_{EngineFound::kNone};
  bool interrupted_ = false;
};

using Calls = std::vector<std::string>;

int run(FakeLayer& layer, const DosRequest& request) {
  DosPlan plan;
  std::string error;
  return run_planned(layer, request, plan, &error);
}

}  // namespace

TEST(DosLayerTest, ARunGoesToAnEngineThatTakesItElseCold) {
  const Engine taken{EngineFound::kConnected, true, 7};
  const Engine ended{EngineFound::kConnected, false};
  struct Case {
    const char* what;
    std::vector<Engine> engines;
    bool can_make;
    int code;
    Calls calls;
  } cases[] = {
      {"an engine takes it", {taken}, true, 7, {"connect", "warm"}},
      {"one ended first: the next takes it", {ended, taken}, true, 7,
       {"connect", "warm", "connect", "warm"}},
      {"three ended: cold, and no fourth", {ended, ended, ended, taken}, true, 40,
       {"connect", "warm", "connect", "warm", "connect", "warm", "cold"}},
      {"none: one is made for later runs", {}, true, 40, {"connect", "make", "cold"}},
      {"one boots: none is made", {{EngineFound::kBooting}}, true, 40, {"connect", "cold"}},
      {"none can be made", {}, false, 40, {"connect", "make", "cold"}},
      {"no home for engines", {{EngineFound::kNoHome}}, true, 40, {"connect", "cold"}},
  };
  for (const Case& c : cases) {
    FakeLayer layer;
    layer.engines.assign(c.engines.begin(), c.engines.end());
    layer.can_make = c.can_make;
    EXPECT_EQ(run(layer, DosRequest()), c.code) << c.what;
    EXPECT_EQ(layer.calls, c.calls) << c.what;
  }
}

TEST(DosLayerTest, SettingsThatWantNoEngineGoColdAtOnce) {
  DosRequest cold, window, no_idle;
  cold.settings.warm = false;
  window.window = true;
  no_idle.settings.engine_idle_s = 0;
  for (const DosRequest* request : {&cold, &window, &no_idle}) {
    FakeLayer layer;
    layer.engines = {{EngineFound::kConnected, true, 7}};
    EXPECT_EQ(run(layer, *request), 40);
    EXPECT_EQ(layer.calls, Calls{"cold"});
    EXPECT_TRUE(layer.said.empty());
  }
}

TEST(DosLayerTest, ASessionIsToldOnceWhyItsRunsGoCold) {
  FakeLayer layer;
  layer.can_make = false;
  run(layer, DosRequest());
  run(layer, DosRequest());
  ASSERT_EQ(layer.said.size(), 1u);
  EXPECT_EQ(layer.said[0], "zarvel-vdm: no warm engine (full disk): DOS programs run cold");
  // Chosen or passing, cold says nothing: while an engine boots, or when
  // what making one needed was removed meanwhile (no reason).
  FakeLayer removed;
  removed.can_make = false;
  removed.make_why = "";
  run(removed, DosRequest());
  EXPECT_TRUE(removed.said.empty());
  FakeLayer booting;
  booting.engines = {{EngineFound::kBooting}};
  run(booting, DosRequest());
  run(booting, DosRequest());
  EXPECT_TRUE(booting.said.empty());
  FakeLayer home;
  home.engines = {{EngineFound::kNoHome}};
  run(home, DosRequest());
  EXPECT_EQ(home.said, (std::vector<std::string>{
                           "zarvel-vdm: no warm engine (no home): DOS programs run cold"}));
}

TEST(DosLayerTest, AnInterruptedRunTriesNoOtherEngineAndDoesNotGoCold) {
  FakeLayer layer;
  layer.engines = {{EngineFound::kConnected, false}, {EngineFound::kConnected, true, 7}};
  layer.interrupt_after_warm = true;
  EXPECT_EQ(run(layer, DosRequest()), kExitNoCode);
  EXPECT_EQ(layer.calls, (Calls{"connect", "warm"}));
}

TEST(DosLayerTest, AnEngineMadeForLaterRunsBootsOnceThisRunHasEnded) {
  FakeLayer layer;
  EXPECT_EQ(run(layer, DosRequest()), 40);
  ASSERT_EQ(layer.calls, (Calls{"connect", "make", "cold"}));
  EXPECT_TRUE(layer.held_while_cold);
  EXPECT_TRUE(layer.may_boot());
}
