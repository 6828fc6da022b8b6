#include "scan_fakes.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace veltrane::testing {

std::string format_seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

void FakeClock::sleep(double seconds) {
  check_wait(seconds);
  {
    std::lock_guard lock(mutex_);
    now_ += seconds;
  }
  journal_.add("wait " + format_seconds(seconds));
  if (after_wait) after_wait(seconds);
}

std::optional<WindowHandle> FakeGame::find_game_window() {
  std::lock_guard lock(mutex_);
  if (!window_exists) return std::nullopt;
  return WindowHandle{42};
}

void FakeGame::uncovered(const std::vector<ScreenRect>& areas) {
  std::string entry = "uncovered";
  for (const ScreenRect& r : areas)
    entry += " " + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) + "x" +
             std::to_string(r.height);
  journal_.add(entry);
}

std::optional<ScreenPoint> FakeGame::game_origin() {
  std::lock_guard lock(mutex_);
  if (!window_exists || (window_gone_after_opens >= 0 && opens_ >= window_gone_after_opens)) return std::nullopt;
  return layout_.origin;
}

ClickTarget FakeGame::target_at(std::optional<WindowHandle> game, ScreenPoint point) {
  if (!game) return ClickTarget{ClickTarget::Kind::no_game};
  return click_target ? click_target(point) : ClickTarget{};
}

ClickTarget FakeGame::where(ScreenPoint point) {
  std::lock_guard lock(mutex_);
  ClickTarget target;
  const ScreenPoint o = layout_.origin;
  if (!window_exists) {
    target.kind = ClickTarget::Kind::no_game;
  } else if (window_facts.minimised) {
    target.kind = ClickTarget::Kind::minimised;
  } else if (point.x >= o.x && point.y >= o.y && point.x < o.x + layout_.size.width &&
             point.y < o.y + layout_.size.height) {
    target.kind = ClickTarget::Kind::game;
  } else {
    target.kind = ClickTarget::Kind::outside;
  }
  return target;
}

namespace {
// The grey levels that tell an item's panel: two, so that many items fit.
constexpr int kPanelGrey = 30;
constexpr int kItemsPerGrey = 200;
}  // namespace

double FakeGame::drawn_now() const {
  const double now = clock ? clock->now() : 0;
  if (stutter_stall <= 0 || stutter_period <= 0) return now;
  const double phase = std::fmod(now, stutter_period);
  return phase < stutter_stall ? now - phase : now;
}

void FakeGame::update_panel() {
  if (open_item_ == shown_item_) return;
  const double now = drawn_now();
  if (now - opened_at_ >= panel_delay) {
    faded_from_ = looks_of(shown_item_);
    shown_item_ = open_item_;
    shown_at_ = opened_at_ + panel_delay;
  }
}

int FakeGame::looks_of(int item) const {
  if (item < 0 || static_cast<std::size_t>(item) >= items.size()) return -1;
  const int looks = items[static_cast<std::size_t>(item)].looks_like;
  if (looks >= 0) return looks;
  // Items alike in their text draw alike, as a game draws identical items.
  for (std::size_t first = 0; first < static_cast<std::size_t>(item); ++first) {
    if (items[first].looks_like < 0 && items[first].lines == items[static_cast<std::size_t>(item)].lines) {
      return static_cast<int>(first);
    }
  }
  return item;
}

int FakeGame::shown_item() {
  std::lock_guard lock(mutex_);
  update_panel();
  return shown_item_;
}

BgrImage FakeGame::capture_window(std::optional<WindowHandle> window) {
  std::lock_guard lock(mutex_);
  journal_.add("capture");
  update_panel();
  if (!window || !window_exists) return {};
  if (panels_empty_from_cell > 0 && opens_ >= panels_empty_from_cell) return {};
  if (black_from_now) return BgrImage(layout_.size, CV_8UC3, cv::Scalar(0, 0, 0));
  if (const double now = clock ? clock->now() : 0;
      freeze_from_ >= 0 && now >= freeze_from_ && (freeze_until_ < 0 || now < freeze_until_)) {
    if (frozen_frame_.empty()) frozen_frame_ = draw();
    return frozen_frame_.clone();
  }
  return draw();
}

bool FakeGame::capture_areas(std::optional<WindowHandle> window, const std::vector<ScreenRect>& areas,
                             BgrImage& canvas) {
  BgrImage frame = capture_window(window);
  if (frame.empty()) return false;
  if (canvas.size() != frame.size() || canvas.type() != frame.type()) {
    canvas = frame;
    return true;
  }
  for (const ScreenRect& a : areas) {
    const cv::Rect part = cv::Rect(a.left, a.top, a.width, a.height) & cv::Rect(0, 0, frame.cols, frame.rows);
    if (!part.empty()) frame(part).copyTo(canvas(part));
  }
  return true;
}

BgrImage FakeGame::draw() const {
  BgrImage img(layout_.size, CV_8UC3, cv::Scalar(20, 20, 20));
  const int half = layout_.cell / 2;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 9; ++c) {
      const std::size_t index = static_cast<std::size_t>((top_row_ + r) * 9 + c);
      const bool gold = index < items.size() && items[index].gold;
      const cv::Point centre(layout_.rx + c * layout_.rdx, layout_.ry + r * layout_.rdy);
      const cv::Scalar colour = gold ? cv::Scalar(0, 215, 255) : cv::Scalar(128, 128, 128);
      cv::rectangle(img, cv::Rect(centre.x - half, centre.y - half, layout_.cell, layout_.cell), colour, cv::FILLED);
      // A mark of the item in its top corner, so that a moved grid looks moved.
      const double mark = 60 + static_cast<double>(index % 150);
      cv::rectangle(img, cv::Rect(centre.x - half, centre.y - half, 4, 4), cv::Scalar(mark, mark, mark), cv::FILLED);
    }
  }
  // The cell clicked last is marked at once, as a game marks its selection
  // (or with its panel, or not at all).
  const int marked = selection_with_panel ? shown_item_ : open_item_;
  if (const int r = marked / 9 - top_row_; marks_selection && marked >= 0 && r >= 0 && r < 5) {
    const cv::Point centre(layout_.rx + (marked % 9) * layout_.rdx, layout_.ry + r * layout_.rdy);
    cv::rectangle(img, cv::Rect(centre.x - half + 4, centre.y - half, layout_.cell - 4, 2), cv::Scalar(255, 255, 255),
                  cv::FILLED);
  }
  const bool shown = shown_item_ >= 0 && static_cast<std::size_t>(shown_item_) < items.size();
  const bool locked = shown && items[static_cast<std::size_t>(shown_item_)].locked;
  const cv::Scalar lock_colour = locked ? cv::Scalar(40, 40, 40) : cv::Scalar(255, 255, 255);
  cv::rectangle(img, cv::Rect(layout_.lock_x - 20, layout_.lock_y - 20, 40, 40), lock_colour, cv::FILLED);
  if (shown) {
    const cv::Rect roi(layout_.ocr_region[0], layout_.ocr_region[1], layout_.ocr_region[2], layout_.ocr_region[3]);
    const cv::Rect left(roi.x, roi.y, roi.width / 2, roi.height);
    const cv::Rect right(roi.x + roi.width / 2, roi.y, roi.width - roi.width / 2, roi.height);
    int panel = looks_of(shown_item_);
    // A fade in: darker by a step each 1/60 s until it has passed. A fade
    // from the old panel shows that one for its first 1/60 s, and a panel
    // fading in over one that looks the same shows no change.
    const double now = drawn_now();
    const bool fading = panel_fade > 0 && now - shown_at_ < panel_fade;
    const bool from_old = fading && fade_from_old && (faded_from_ == panel || now - shown_at_ < 1.0 / 60);
    if (from_old) panel = faded_from_;
    // A cross-fade reads as the old panel for its first half, as the new
    // one after; every frame of it differs from the last.
    const bool cross = fading && !from_old && cross_fade;
    if (cross && faded_from_ >= 0 && now - shown_at_ < panel_fade / 2) panel = faded_from_;
    double low = kPanelGrey + panel % kItemsPerGrey, high = kPanelGrey + panel / kItemsPerGrey;
    if (panel < 0 || cross) {
      // No panel stood before this one, or a cross-fade's levels.
    } else if (fading && !from_old) {
      const double frames_left = std::ceil((panel_fade - (now - shown_at_)) * 60);
      low = std::max(0.0, low - 1 - frames_left);
      high = std::max(0.0, high - 1 - frames_left);
    }
    if (panel >= 0) {
      cv::rectangle(img, left, cv::Scalar(low, low, low), cv::FILLED);
      cv::rectangle(img, right, cv::Scalar(high, high, high), cv::FILLED);
      // A fade changes the panel at every frame, also where its levels have
      // not risen from black yet: a mark between the corners shows the frame.
      if (fading && !from_old) {
        const double frame = std::floor((now - shown_at_) * 60);
        const double level = 100 + std::fmod(frame * 7, 150);
        cv::rectangle(img, cv::Rect(roi.x + roi.width / 2 - 4, roi.y + 2, 8, 8), cv::Scalar(level, level, level),
                      cv::FILLED);
      }
      // Clear of the corners from which the OCR engine tells the item.
      if (locked && lock_marks_panel)
        cv::rectangle(img, cv::Rect(roi.x + roi.width / 2 - 4, roi.y + roi.height - 8, 8, 8), cv::Scalar(250, 250, 250),
                      cv::FILLED);
    }
  }
  return img;
}

bool FakeGame::move_fails(bool to_lock_icon) {
  if (to_lock_icon && ++lock_moves_ == mouse_fails_at_lock_click) return true;
  if (!down_) return false;
  if (++drag_moves_ == 1) ++drags_;
  return drags_ == mouse_fails_in_drag && drag_moves_ == mouse_fails_at_drag_move;
}

void FakeGame::move_to(int x, int y) {
  std::lock_guard lock(mutex_);
  if (move_fails(x - layout_.origin.x == layout_.lock_x && y - layout_.origin.y == layout_.lock_y))
    throw PlatformError("鼠标输入失败");
  journal_.add("move " + std::to_string(x) + "," + std::to_string(y));
  cursor_ = {x, y};
}

void FakeGame::move_by(int dx, int dy) {
  std::lock_guard lock(mutex_);
  if (move_fails(false)) throw PlatformError("鼠标输入失败");
  journal_.add("move_by " + std::to_string(dx) + "," + std::to_string(dy));
  cursor_.x += dx;
  cursor_.y += dy;
}

void FakeGame::press_left() {
  std::lock_guard lock(mutex_);
  journal_.add("press");
  down_ = true;
  press_y_ = cursor_.y;
  drag_moves_ = 0;
}

void FakeGame::release_left() {
  std::lock_guard lock(mutex_);
  journal_.add("release");
  if (!down_) return;
  down_ = false;
  if (frozen) return;
  const int pulled = press_y_ - cursor_.y;
  if (pulled != 0) {
    if (pulled >= layout_.row_height) top_row_ += pulled / layout_.row_height;
    return;
  }
  // A click: on a cell it opens that item's panel, on the lock icon it locks it.
  const int fx = cursor_.x - layout_.origin.x, fy = cursor_.y - layout_.origin.y;
  if (fx == layout_.lock_x && fy == layout_.lock_y) {
    ++lock_clicks_;
    if (lock_clicks_lost > 0) {
      --lock_clicks_lost;
      return;
    }
    update_panel();
    if (shown_item_ >= 0 && static_cast<std::size_t>(shown_item_) < items.size()) {
      items[static_cast<std::size_t>(shown_item_)].locked = true;
    }
    return;
  }
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 9; ++c) {
      if (fx == layout_.rx + c * layout_.rdx && fy == layout_.ry + r * layout_.rdy) {
        update_panel();
        open_item_ = (top_row_ + r) * 9 + c;
        opened_at_ = clock ? clock->now() : 0;
        if (freeze_from_ >= 0 && freeze_until_ < 0) freeze_until_ = opened_at_ + thaw_after_next_click;
        if (open_item_ == freeze_item && freeze_from_ < 0) freeze_from_ = opened_at_ + freeze_at;
        if (panel_delay <= 0) shown_at_ = opened_at_;
        if (++opens_ == freeze_after_opens) frozen = true;
      }
    }
  }
}

std::vector<OcrLine> FakeGame::recognize(const BgrImage& image) {
  std::lock_guard lock(mutex_);
  journal_.add("ocr");
  if (on_recognize) on_recognize(++recognitions_);
  if (image.empty()) throw std::runtime_error("empty image given to OCR");
  if (ocr_fails) throw std::runtime_error("OCR 引擎出错");
  // The item from the two grey levels of the prepared panel; none below them.
  const int low = image.at<cv::Vec3b>(0, 0)[0];
  const int high = image.at<cv::Vec3b>(0, image.cols - 1)[0];
  std::vector<OcrLine> out;
  if (low < kPanelGrey || high < kPanelGrey) return out;
  const std::size_t item = static_cast<std::size_t>((low - kPanelGrey) + (high - kPanelGrey) * kItemsPerGrey);
  if (item < items.size()) {
    for (auto& text : items[item].lines) out.push_back({text});
  }
  return out;
}

namespace {
std::string name_of(LogTag tag) {
  switch (tag) {
    case LogTag::black: return "black";
    case LogTag::green: return "green";
    case LogTag::gold: return "gold";
    case LogTag::red: return "red";
    case LogTag::blue: return "blue";
  }
  return "?";
}
}  // namespace

void RecordingSink::post_log(const std::string& text, LogTag tag) {
  const std::string line = name_of(tag) + "|" + text;
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  journal_.add("log " + line);
}

void RecordingSink::add_to_lock_list(const std::vector<WeaponRecord>& matches, const std::string& position) {
  std::string names;
  for (auto& m : matches) names += (names.empty() ? "" : ",") + m.name.value_or("?");
  {
    std::lock_guard lock(mutex_);
    entries_.emplace_back(matches, position);
  }
  journal_.add("lock-list " + position + " " + names);
}

void RecordingSink::add_unconfirmed_lock(const std::vector<WeaponRecord>& matches, const std::string& position) {
  std::string names;
  for (auto& m : matches) names += (names.empty() ? "" : ",") + m.name.value_or("?");
  {
    std::lock_guard lock(mutex_);
    entries_.emplace_back(matches, position + " 未确认");
  }
  journal_.add("lock-list " + position + " " + names + " 未确认");
}

void RecordingSink::return_start_button() {
  journal_.add("return");
  std::lock_guard lock(mutex_);
  ++returns_;
  changed_.notify_all();
}

std::vector<std::string> RecordingSink::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::pair<std::vector<WeaponRecord>, std::string>> RecordingSink::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

int RecordingSink::returns() const {
  std::lock_guard lock(mutex_);
  return returns_;
}

void RecordingSink::wait_for_returns(int count) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return returns_ >= count; });
}

WeaponRecord weapon(std::string name, std::string stars, std::string a1, std::string a2, std::string a3) {
  return WeaponRecord{std::move(name), std::move(stars), std::move(a1), std::move(a2), std::move(a3)};
}

}  // namespace veltrane::testing
