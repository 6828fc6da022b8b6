// The exit path lets go of a left button that a drag holds, also while the
// drag goes on on another thread, and nothing presses it again afterwards.
#include "scan/exit_safe_mouse.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// A mouse that remembers whether the button is down and what it was sent.
class ButtonRecorder : public MouseInjector {
 public:
  void move_to(int, int) override { add("move"); }
  void move_by(int, int) override { add("move"); }
  void press_left() override {
    std::lock_guard lock(mutex_);
    events_.push_back("press");
    if (fail_press) throw PlatformError("按下失败");
    down_ = true;
  }
  void release_left() override {
    std::lock_guard lock(mutex_);
    events_.push_back("release");
    down_ = false;
  }
  bool down() const {
    std::lock_guard lock(mutex_);
    return down_;
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::atomic<bool> fail_press{false};

 private:
  void add(const char* e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  bool down_ = false;
};

struct Fixture {
  std::shared_ptr<ButtonRecorder> inner = std::make_shared<ButtonRecorder>();
  ExitSafeMouse mouse{inner};
};

TEST(ExitSafeMouse, ExitReleasesOnlyAButtonThatIsHeldAndThenRefusesToPress) {
  {
    SCOPED_TRACE("nothing held: the exit sends nothing");
    Fixture f;
    f.mouse.press_left();
    f.mouse.release_left();
    EXPECT_FALSE(f.mouse.held());
    f.mouse.release_for_exit();
    EXPECT_EQ(f.inner->events(), (std::vector<std::string>{"press", "release"}));
  }
  {
    SCOPED_TRACE("held in a drag: one release at exit, no press after it");
    Fixture f;
    f.mouse.move_to(10, 10);
    f.mouse.press_left();
    f.mouse.move_to(10, 5);
    EXPECT_TRUE(f.mouse.held());
    f.mouse.release_for_exit();
    EXPECT_FALSE(f.inner->down());
    EXPECT_FALSE(f.mouse.held());
    f.mouse.release_for_exit();  // a second exit path sends nothing more
    EXPECT_THROW(f.mouse.press_left(), PlatformError);
    f.mouse.move_to(10, 0);  // the rest of the drag moves, without the button
    f.mouse.release_left();
    EXPECT_FALSE(f.inner->down());
    EXPECT_EQ(f.inner->events(),
              (std::vector<std::string>{"move", "press", "move", "release", "move", "release"}));
  }
  {
    SCOPED_TRACE("a press that failed may have gone down: released at exit");
    Fixture f;
    f.inner->fail_press = true;
    EXPECT_THROW(f.mouse.press_left(), PlatformError);
    f.mouse.release_for_exit();
    EXPECT_EQ(f.inner->events(), (std::vector<std::string>{"press", "release"}));
  }
}

// Drags run on and on on a worker thread while the exit path runs: whenever
// it comes, the button is up afterwards and stays up until the process ends
// (here: a moment later, while the worker would be in its next drag).
TEST(ExitSafeMouse, ExitDuringDragsOnAnotherThreadLeavesTheButtonUp) {
  for (int round = 0; round < 20; ++round) {
    Fixture f;
    std::atomic<bool> started{false}, stop{false};
    std::thread worker([&] {
      try {
        while (!stop) {
          f.mouse.move_to(0, 0);
          f.mouse.press_left();
          started = true;
          for (int y = 0; y < 16; ++y) {
            f.mouse.move_to(0, -y);
            std::this_thread::sleep_for(std::chrono::microseconds(20));  // the pause after each move
          }
          f.mouse.release_left();
        }
      } catch (const PlatformError&) {
        // the press refused after the exit ends the drags
      }
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(37 * round));
    f.mouse.release_for_exit();
    EXPECT_FALSE(f.inner->down()) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(f.inner->down()) << "round " << round << ": pressed again after the exit";
    stop = true;
    worker.join();
  }
}

}  // namespace
}  // namespace veltrane
