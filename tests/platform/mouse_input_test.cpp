// MouseInput over a recording injector and clock: what reaches the injector,
// in which order, and where the pauses fall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ports.hpp"

namespace veltrane {
namespace {

struct Timeline {
  std::vector<std::string> steps;
};

class RecordingInjector : public MouseInjector {
 public:
  explicit RecordingInjector(Timeline& t) : t_(t) {}
  void move_to(int x, int y) override { step("move_to " + std::to_string(x) + "," + std::to_string(y)); }
  void move_by(int dx, int dy) override { step("move_by " + std::to_string(dx) + "," + std::to_string(dy)); }
  void press_left() override { step("press"); }
  void release_left() override { step("release"); }
  bool fail = false;

 private:
  void step(std::string s) {
    if (fail) throw PlatformError("injection refused");
    t_.steps.push_back(std::move(s));
  }
  Timeline& t_;
};

class RecordingClock : public Clock {
 public:
  explicit RecordingClock(Timeline& t) : t_(t) {}
  void sleep(double seconds) override {
    check_wait(seconds);
    t_.steps.push_back("sleep " + std::to_string(seconds));
  }
  double now() override { return 0; }

 private:
  Timeline& t_;
};

TEST(MouseInput, EveryOperationEndsWithOnePauseFromTheClock) {
  const std::string pause = "sleep " + std::to_string(0.01);
  struct Case {
    const char* what;
    void (*run)(MouseInput&);
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases = {
      {"click", [](MouseInput& m) { m.click_at(-5, 7); }, {"move_to -5,7", "press", "release", pause}},
      {"move to", [](MouseInput& m) { m.move_cursor_to(3, 4); }, {"move_to 3,4", pause}},
      {"press", [](MouseInput& m) { m.press_left(); }, {"press", pause}},
      {"release", [](MouseInput& m) { m.release_left(); }, {"release", pause}},
      {"move by", [](MouseInput& m) { m.move_cursor_by(50, -50); }, {"move_by 50,-50", pause}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Timeline t;
    RecordingInjector injector(t);
    RecordingClock clock(t);
    MouseInput mouse(injector, clock);
    c.run(mouse);
    EXPECT_EQ(t.steps, c.steps);
  }
}

TEST(MouseInput, AFailedInjectionReachesTheCaller) {
  Timeline t;
  RecordingInjector injector(t);
  RecordingClock clock(t);
  MouseInput mouse(injector, clock);
  injector.fail = true;
  EXPECT_THROW(mouse.click_at(1, 2), PlatformError);
  EXPECT_THROW(mouse.move_cursor_by(1, 2), PlatformError);
  EXPECT_TRUE(t.steps.empty());
}

}  // namespace
}  // namespace veltrane
