#include "tools/practice-board/board_model.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "config/calibration_layout.hpp"
#include "config/settings.hpp"
#include "util/files.hpp"

namespace board {
namespace {

constexpr int kColumns = 9;

struct RarityName {
  Rarity rarity;
  const char* name;
};
constexpr RarityName kRarityNames[] = {
    {Rarity::gold, "gold"},   {Rarity::orange, "orange"}, {Rarity::purple, "purple"},
    {Rarity::blue, "blue"},   {Rarity::green, "green"},   {Rarity::grey, "grey"},
};

int scaled(double value, double s) { return static_cast<int>(std::lround(value * s)); }
// Even sizes keep a cell's centre on a whole pixel.
int scaled_even(double value, double s) { return 2 * static_cast<int>(std::lround(value * s / 2.0)); }

Item parse_item(const nlohmann::json& j, std::size_t index) {
  const std::string where = "item " + std::to_string(index);
  if (!j.is_object()) throw std::runtime_error(where + ": not an object");
  Item item;
  item.name = "基质 " + std::to_string(index + 1);
  if (j.contains("name")) {
    if (!j["name"].is_string()) throw std::runtime_error(where + ": \"name\" is not a string");
    item.name = j["name"].get<std::string>();
  }
  if (j.contains("rarity")) {
    if (!j["rarity"].is_string()) throw std::runtime_error(where + ": \"rarity\" is not a string");
    auto rarity = rarity_from_name(j["rarity"].get<std::string>());
    if (!rarity) throw std::runtime_error(where + ": unknown rarity \"" + j["rarity"].get<std::string>() + "\"");
    item.rarity = *rarity;
  }
  if (j.contains("lines")) {
    if (!j["lines"].is_array()) throw std::runtime_error(where + ": \"lines\" is not an array");
    for (const auto& line : j["lines"]) {
      if (!line.is_string()) throw std::runtime_error(where + ": a line is not a string");
      item.lines.push_back(line.get<std::string>());
    }
  }
  if (j.contains("locked")) {
    if (!j["locked"].is_boolean()) throw std::runtime_error(where + ": \"locked\" is not true or false");
    item.locked = j["locked"].get<bool>();
  }
  return item;
}

}  // namespace

std::optional<Rarity> rarity_from_name(const std::string& name) {
  for (const auto& r : kRarityNames)
    if (name == r.name) return r.rarity;
  return std::nullopt;
}

std::string rarity_name(Rarity rarity) {
  for (const auto& r : kRarityNames)
    if (r.rarity == rarity) return r.name;
  return "grey";
}

std::vector<Item> parse_inventory(const std::string& json_text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("inventory is not valid JSON: ") + e.what());
  }
  const nlohmann::json* list = &doc;
  if (doc.is_object()) {
    if (!doc.contains("items")) throw std::runtime_error("inventory has no \"items\" member");
    list = &doc["items"];
  }
  if (!list->is_array()) throw std::runtime_error("inventory items are not an array");
  std::vector<Item> items;
  for (std::size_t i = 0; i < list->size(); ++i) items.push_back(parse_item((*list)[i], i));
  return items;
}

std::vector<Item> load_inventory(const std::filesystem::path& file) {
  return parse_inventory(veltrane::read_file_bytes(file));
}

Geometry geometry_for(int width, int height) {
  if (width < 640 || height < 360)
    throw std::invalid_argument("board size " + std::to_string(width) + "x" + std::to_string(height) +
                                " is too small (at least 640x360)");
  // Laid out for 1920 x 1080 and scaled; a window of another shape scales by
  // the side that is shorter in proportion.
  const double s = std::min(width / 1920.0, height / 1080.0);
  Geometry g;
  g.width = width;
  g.height = height;
  g.pitch = scaled_even(90, s);
  g.cell = scaled_even(80, s);
  g.grid.x = scaled(105, s);
  g.grid.y = scaled(155, s);
  g.visible_rows = std::max(5, (height - g.grid.y - scaled(60, s)) / g.pitch);
  g.visible_rows = std::min(g.visible_rows, 9);
  g.grid.w = kColumns * g.pitch;
  g.grid.h = g.visible_rows * g.pitch;
  g.first_x = g.grid.x + g.pitch / 2;
  g.first_y = g.grid.y + g.pitch / 2;

  g.panel.x = g.grid.x + g.grid.w + scaled(85, s);
  g.panel.y = g.grid.y;
  g.panel.w = std::min(scaled(840, s), width - g.panel.x - scaled(40, s));
  g.panel.h = scaled(620, s);
  const int icon = scaled_even(44, s);
  g.lock_icon = {g.panel.x + g.panel.w - scaled(40, s) - icon, g.panel.y + scaled(45, s) - icon / 2, icon, icon};
  g.font_px = scaled(30, s);
  g.line_pitch = scaled(60, s);
  g.ocr_region = {g.panel.x + scaled(20, s), g.panel.y + scaled(110, s), g.panel.w - scaled(40, s),
           6 * g.line_pitch + scaled(20, s)};
  return g;
}

nlohmann::ordered_json calibration_json(const Geometry& g, int origin_x, int origin_y) {
  veltrane::CalibrationPixels c;
  c.ocr_region = {g.ocr_region.x, g.ocr_region.y, g.ocr_region.w, g.ocr_region.h};
  c.grid = {.p11_x = origin_x + g.first_x,
            .p11_y = origin_y + g.first_y,
            .p12_x = origin_x + g.first_x + g.pitch,
            .p12_y = origin_y + g.first_y,
            .rx = g.first_x,
            .ry = g.first_y,
            .rdx = g.pitch,
            .rdy = g.pitch};
  c.lock = {g.lock_x(), g.lock_y()};
  c.cell_size = {g.cell, g.cell};
  c.game_size = {g.width, g.height};
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  veltrane::write_calibration(j, c);
  j[veltrane::kSpeedSetting.key] = "0.2";
  j[veltrane::kDistanceSetting.key] = std::to_string(g.pitch);
  return j;
}

bool Stutter::stalled(std::int64_t now_ms) const {
  if (!on()) return false;
  // The phase in the period, also for a moment before the epoch.
  const std::int64_t phase = ((now_ms - epoch_ms) % period_ms + period_ms) % period_ms;
  return phase >= period_ms - stall_ms;
}

std::int64_t Stutter::next_frame_at(std::int64_t now_ms) const {
  if (!stalled(now_ms)) return now_ms;
  const std::int64_t phase = ((now_ms - epoch_ms) % period_ms + period_ms) % period_ms;
  return now_ms + (period_ms - phase);
}

std::optional<Stutter> parse_stutter(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto whole = [](const std::string& part) -> std::optional<int> {
    if (part.empty() || part.size() > 6) return std::nullopt;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const auto stall = whole(text.substr(0, slash));
  const auto period = whole(text.substr(slash + 1));
  if (!stall || !period || *stall <= 0 || *period <= *stall || *period > 60000) return std::nullopt;
  return Stutter{*stall, *period, 0};
}

double fade_left(std::int64_t since_ms, int fade_ms) {
  if (fade_ms <= 0 || since_ms >= fade_ms) return 0.0;
  if (since_ms <= 0) return 1.0;
  return 1.0 - static_cast<double>(since_ms) / fade_ms;
}

BoardModel::BoardModel(Geometry geometry, std::vector<Item> items)
    : g_(geometry), items_(std::move(items)), records_(items_.size()) {}

int BoardModel::total_rows() const {
  const int item_rows = static_cast<int>((items_.size() + kColumns - 1) / kColumns);
  // Empty rows follow the items, enough to drag every item row to the top.
  return item_rows + g_.visible_rows;
}

int BoardModel::max_scroll() const { return std::max(0, (total_rows() - g_.visible_rows) * g_.pitch); }

std::optional<int> BoardModel::cell_at(int x, int y) const {
  if (!g_.grid.contains(x, y)) return std::nullopt;
  const int cx = x - g_.grid.x;
  const int cy = y - g_.grid.y + scroll_;
  const int col = cx / g_.pitch;
  const int row = cy / g_.pitch;
  const int margin = (g_.pitch - g_.cell) / 2;
  const int ox = cx % g_.pitch;
  const int oy = cy % g_.pitch;
  if (ox < margin || ox >= margin + g_.cell || oy < margin || oy >= margin + g_.cell) return std::nullopt;
  if (col >= kColumns || row >= total_rows()) return std::nullopt;
  return row * kColumns + col;
}

Rect BoardModel::cell_rect(int index) const {
  const int margin = (g_.pitch - g_.cell) / 2;
  const int row = index / kColumns;
  const int col = index % kColumns;
  return {g_.grid.x + col * g_.pitch + margin, g_.grid.y + row * g_.pitch - scroll_ + margin, g_.cell, g_.cell};
}

bool BoardModel::click(int x, int y, std::int64_t now_ms, bool show_panel_now) {
  if (g_.lock_icon.contains(x, y)) {
    if (!shown_) {
      add_event("lock_ignored", -1, 0, now_ms);
      return false;
    }
    const int i = *shown_;
    ++lock_icon_clicks_;
    if (std::find(dropped_lock_clicks_.begin(), dropped_lock_clicks_.end(), lock_icon_clicks_) !=
        dropped_lock_clicks_.end()) {
      add_event("lock_dropped", i, 0, now_ms);
      return false;
    }
    ++records_[i].lock_clicks;
    items_[i].locked = !items_[i].locked;
    add_event(items_[i].locked ? "lock" : "unlock", i, 0, now_ms);
    return true;
  }
  const auto cell = cell_at(x, y);
  if (!cell) return false;
  if (!first_cell_click_ms_) first_cell_click_ms_ = now_ms;
  if (*cell >= static_cast<int>(items_.size())) {
    add_event("click_empty", *cell, 0, now_ms);
    selected_.reset();
    shown_.reset();
    return true;
  }
  ++records_[*cell].clicks;
  selected_ = *cell;
  if (show_panel_now) shown_ = *cell;
  add_event("open", *cell, 0, now_ms);
  return true;
}

void BoardModel::drag_to(int start_scroll, int dy) { set_scroll(start_scroll + dy); }

void BoardModel::set_scroll(int scroll) { scroll_ = std::clamp(scroll, 0, max_scroll()); }

void BoardModel::record_drag(int dy, std::int64_t now_ms) { add_event("drag", -1, dy, now_ms); }

void BoardModel::add_event(std::string kind, int item, int dy, std::int64_t now_ms) {
  Event e;
  e.seq = static_cast<std::int64_t>(events_.size()) + 1;
  e.time_ms = now_ms;
  e.kind = std::move(kind);
  e.item = item;
  e.dy = dy;
  events_.push_back(std::move(e));
}

void BoardModel::note_input(InputEvent input) {
  if (input.kind == "press") ++presses_;
  if (input.kind == "release") ++releases_;
  if (input.kind == "wheel") ++wheels_;
  if (input.kind == "key") ++keys_;
  if (input_log_.size() < kInputLogLimit) input_log_.push_back(std::move(input));
}

nlohmann::ordered_json BoardModel::state_json(const std::string& title, const Rect& window,
                                              const Stutter& stutter) const {
  nlohmann::ordered_json j;
  j["title"] = title;
  j["window"] = {{"x", window.x}, {"y", window.y}, {"width", window.w}, {"height", window.h}};
  j["scroll"] = scroll_;
  j["selected"] = selected_ ? nlohmann::ordered_json(*selected_) : nlohmann::ordered_json(nullptr);
  j["shown"] = shown_ ? nlohmann::ordered_json(*shown_) : nlohmann::ordered_json(nullptr);
  auto items = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    nlohmann::ordered_json item;
    item["index"] = i;
    item["name"] = items_[i].name;
    item["rarity"] = rarity_name(items_[i].rarity);
    item["locked"] = items_[i].locked;
    item["clicks"] = records_[i].clicks;
    item["lock_clicks"] = records_[i].lock_clicks;
    items.push_back(item);
  }
  j["items"] = items;
  auto events = nlohmann::ordered_json::array();
  for (const auto& e : events_) {
    nlohmann::ordered_json ev;
    ev["seq"] = e.seq;
    ev["time_ms"] = e.time_ms;
    ev["kind"] = e.kind;
    ev["item"] = e.item;
    if (e.kind == "drag") ev["dy"] = e.dy;
    events.push_back(ev);
  }
  j["events"] = events;
  auto log = nlohmann::ordered_json::array();
  for (const auto& in : input_log_) {
    log.push_back({{"time_ms", in.time_ms}, {"kind", in.kind}, {"x", in.x}, {"y", in.y}, {"button", in.button}});
  }
  j["input"] = {{"presses", presses_}, {"releases", releases_}, {"wheels", wheels_}, {"keys", keys_}, {"log", log}};
  auto actions = nlohmann::ordered_json::array();
  for (const auto& a : actions_) {
    nlohmann::ordered_json action{{"time_ms", a.time_ms}, {"kind", a.kind}};
    if (a.kind == "move") {
      action["x"] = a.x;
      action["y"] = a.y;
    }
    actions.push_back(action);
  }
  j["window_actions"] = actions;
  if (stutter.on()) {
    j["stutter"] = {{"stall_ms", stutter.stall_ms}, {"period_ms", stutter.period_ms}, {"epoch_ms", stutter.epoch_ms}};
  }
  return j;
}

}  // namespace board
