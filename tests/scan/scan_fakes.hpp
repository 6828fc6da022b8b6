#pragma once
// A small simulated game for the scan tests: a grid of items drawn into
// captures, an attribute panel per item, a lock icon, a scroll position moved
// by drags, and one journal in which the mouse, the clock and the log sink
// record what happened, in order.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr/ocr_port.hpp"
#include "platform/ports.hpp"
#include "recognition/normalizer.hpp"
#include "scan/log_sink.hpp"
#include "tests/support/idle_ports.hpp"

namespace veltrane::testing {

// One ordered record of everything observable; safe from any thread.
class Journal {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // Entries that start with `prefix`, in order.
  std::vector<std::string> with_prefix(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& e : entries()) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

std::string format_seconds(double s);

// Waits advance a virtual time and are journaled as "wait 0.01". A hook runs
// after each wait (on the waiting thread), so a test can act in the middle of
// a scan. Refuses what every clock refuses (check_wait).
class FakeClock : public Clock {
 public:
  explicit FakeClock(Journal& journal) : journal_(journal) {}
  void sleep(double seconds) override;
  double now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::function<void(double)> after_wait;

 private:
  Journal& journal_;
  std::mutex mutex_;
  double now_ = 0;
};

struct Item {
  bool gold = true;
  std::vector<std::string> lines;  // what the OCR reads on its panel
  bool locked = false;
  // >= 0: the panel looks exactly like this item's (an identical item);
  // the lock icon still shows the item's own state.
  int looks_like = -1;
};

struct GameLayout {
  ScreenPoint origin{100, 200};
  int rx = 40, ry = 40, rdx = 50, rdy = 50;  // grid, game-window frame
  int cell = 40;                             // matrix_size, square
  int lock_x = 560, lock_y = 100;
  int ocr_region[4] = {480, 180, 140, 60};
  cv::Size size{640, 360};
  int row_height = 50;  // a drag of at least this much scrolls one row
};

// The game window, its mouse and its OCR engine in one. A click on a cell
// opens its item; the item's panel is drawn into the OCR region (a grey level
// for each item) once `panel_delay` seconds of the clock have passed since the
// click, and until then the panel shown before stays, as a slow game shows
// it. The lock icon belongs to the panel shown, and the OCR engine reads the
// item from the picture it is given.
class FakeGame : public WindowAccess, public MouseInjector, public OcrEngine {
 public:
  FakeGame(Journal& journal, GameLayout layout = {}) : journal_(journal), layout_(layout) {}

  std::vector<Item> items;
  Clock* clock = nullptr;           // for panel_delay
  double panel_delay = 0;           // seconds from a click until its panel shows
  double panel_fade = 0;            // seconds over which a new panel fades in, one step a 1/60 s
  bool fade_from_old = false;       // the fade's first 1/60 s shows the old panel
  bool cross_fade = false;          // the fade reads as the old panel for its first half
  bool marks_selection = true;      // the clicked cell is marked
  bool selection_with_panel = false;  // marked when its panel shows, not at the click
  int lock_clicks_lost = 0;         // this many lock clicks from now change nothing
  bool window_exists = true;
  // Faults named by the step of the scan they hit. The window is gone (its
  // origin not found) once this many cells have been opened (>= 0), and
  // panel captures come back empty from the n-th cell opened on (> 0).
  int window_gone_after_opens = -1;
  int panels_empty_from_cell = 0;
  // The mouse fails once (PlatformError): as the n-th lock click moves to the
  // icon, or in the n-th drag at its m-th move with the button held (> 0).
  int mouse_fails_at_lock_click = 0;
  int mouse_fails_in_drag = 0;
  int mouse_fails_at_drag_move = 1;
  bool ocr_fails = false;
  GameWindowFacts window_facts;     // what facts() answers
  bool frozen = false;              // clicks and drags change nothing, as a game that stopped answering
  int freeze_after_opens = -1;      // >= 0: frozen once this many cells have been opened
  bool black_from_now = false;      // captures come back black
  bool lock_marks_panel = false;    // a locked item's panel shows a mark in the OCR region too
  // > 0: the game draws no frame for `stutter_stall` seconds of every
  // `stutter_period` (a game dropping frames): what shows then is the frame
  // drawn when the stall began.
  double stutter_stall = 0, stutter_period = 0;
  // >= 0: a starved game. `freeze_at` seconds after this item's click the
  // game stops drawing (captures show the frame as it stood, no selection
  // and no panel change), and draws again `thaw_after_next_click` seconds
  // after the next cell's click, with all that happened meanwhile at once.
  int freeze_item = -1;
  double freeze_at = 0, thaw_after_next_click = 0;
  // Runs at every recognition, before the panel is read (a test's way to
  // change the game between the read and the next look).
  std::function<void(int calls)> on_recognize;
  // What a click at a screen point would reach; `where` answers as a game
  // window at the layout's origin and size does.
  std::function<ClickTarget(ScreenPoint)> click_target;
  ClickTarget where(ScreenPoint point);

  // WindowAccess
  std::optional<WindowHandle> find_game_window() override;
  std::optional<ScreenPoint> game_origin() override;
  BgrImage capture_window(std::optional<WindowHandle> window) override;
  // As the real backends: only the areas take the game's pixels, the rest of
  // the canvas stays as it was; a canvas of another size is taken whole.
  bool capture_areas(std::optional<WindowHandle> window, const std::vector<ScreenRect>& areas,
                     BgrImage& canvas) override;
  void uncovered(const std::vector<ScreenRect>& areas) override;
  GameWindowFacts facts(WindowHandle) override { return window_facts; }
  // What click_target answers; unknown (the click goes) while it is unset.
  ClickTarget target_at(std::optional<WindowHandle> game, ScreenPoint point) override;
  // MouseInjector
  void move_to(int x, int y) override;
  void move_by(int dx, int dy) override;
  void press_left() override;
  void release_left() override;
  // OcrEngine
  std::vector<OcrLine> recognize(const BgrImage& image) override;

  int top_row() const { return top_row_; }
  // The item whose panel is shown now, or -1.
  int shown_item();
  // The user left this item's panel open before the scan.
  void open_before_scan(int item) {
    std::lock_guard lock(mutex_);
    open_item_ = shown_item_ = item;
  }
  int lock_clicks() const { return lock_clicks_; }
  bool button_down() const { return down_; }
  const GameLayout& layout() const { return layout_; }

 private:
  // Counts a move of the pointer for the named mouse faults: whether this
  // one is to fail.
  bool move_fails(bool to_lock_icon);
  void update_panel();
  // The item whose panel `item`'s looks like; -1 for none.
  int looks_of(int item) const;
  BgrImage draw() const;
  // The clock as the game's drawing sees it: during a stall, its start.
  double drawn_now() const;

  Journal& journal_;
  GameLayout layout_;
  std::recursive_mutex mutex_;
  ScreenPoint cursor_{0, 0};
  bool down_ = false;
  int press_y_ = 0;
  int top_row_ = 0;
  int open_item_ = -1;   // the item clicked last
  int shown_item_ = -1;  // the item whose panel is drawn
  double opened_at_ = 0;
  double shown_at_ = -1;  // when the shown panel appeared
  int faded_from_ = -1;   // how the panel shown before it looked (-1: none)
  int lock_clicks_ = 0;
  int opens_ = 0;
  int lock_moves_ = 0;  // moves to the lock icon
  int drags_ = 0;       // presses followed by a move
  int drag_moves_ = 0;  // moves since the last press
  int recognitions_ = 0;
  double freeze_from_ = -1, freeze_until_ = -1;  // the freeze's span (until < 0: not yet known)
  BgrImage frozen_frame_;
};

// Records what the scan writes, into the journal too.
class RecordingSink : public LogSink {
 public:
  explicit RecordingSink(Journal& journal) : journal_(journal) {}
  void post_log(const std::string& text, LogTag tag) override;
  void add_to_lock_list(const std::vector<WeaponRecord>& matches, const std::string& position) override;
  void add_unconfirmed_lock(const std::vector<WeaponRecord>& matches, const std::string& position) override;
  void return_start_button() override;

  std::vector<std::string> lines() const;  // "tag|text", the tag by its name ("red")
  // The locked list; an unconfirmed entry's position ends in " 未确认".
  std::vector<std::pair<std::vector<WeaponRecord>, std::string>> entries() const;
  int returns() const;
  // Blocks until the start button has been returned `count` times.
  void wait_for_returns(int count) const;

 private:
  Journal& journal_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<std::pair<std::vector<WeaponRecord>, std::string>> entries_;
  int returns_ = 0;
};

WeaponRecord weapon(std::string name, std::string stars, std::string a1, std::string a2 = "", std::string a3 = "");

}  // namespace veltrane::testing
