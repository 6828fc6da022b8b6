#pragma once
// The practice board's state without any widget: its geometry at a window
// size, the inventory read from JSON, hit testing, scrolling, locking and the
// record of what happened to every item.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace board {

enum class Rarity { gold, orange, purple, blue, green, grey };

std::optional<Rarity> rarity_from_name(const std::string& name);
std::string rarity_name(Rarity rarity);

struct Item {
  std::string name;
  Rarity rarity = Rarity::gold;
  std::vector<std::string> lines;  // attribute lines, drawn top to bottom
  bool locked = false;
};

// Reads {"items": [{"rarity": "gold", "lines": [...], "locked": false}, ...]}
// (a top-level array of items is accepted too). Throws std::runtime_error
// naming the item and the member at fault.
std::vector<Item> parse_inventory(const std::string& json_text);
std::vector<Item> load_inventory(const std::filesystem::path& file);

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Where everything lies in the window, in window pixels. One grid row's pitch
// equals the scroll distance a user sets for this size (90 at 1080p), so a drag
// of that distance brings the next row to where the row above stood.
struct Geometry {
  int width = 0, height = 0;
  int cell = 0;        // side of a square cell
  int pitch = 0;       // column and row pitch
  int first_x = 0;     // centre of cell (1, 1)
  int first_y = 0;
  Rect grid;           // the viewport in which cells are drawn and dragged
  Rect panel;          // the attribute panel
  Rect ocr_region;     // the part of the panel that holds the attribute lines
  Rect lock_icon;      // the lock icon
  int font_px = 0;     // pixel size of the attribute text
  int line_pitch = 0;  // distance between two attribute lines
  int visible_rows = 0;

  int lock_x() const { return lock_icon.x + lock_icon.w / 2; }
  int lock_y() const { return lock_icon.y + lock_icon.h / 2; }
};

// Throws std::invalid_argument when the size is too small for the layout.
Geometry geometry_for(int width, int height);

// The configuration that fits this geometry, in the layout of config.json
// (config/calibration_layout.hpp): the calibration's members, then speed and
// scroll_pixel_dist. p11 and p12 are screen points for a window whose
// top-left corner is at (origin_x, origin_y).
nlohmann::ordered_json calibration_json(const Geometry& g, int origin_x, int origin_y);

// A game that drops frames: it draws nothing for `stall_ms` at the end of
// every `period_ms`, the periods counted from `epoch_ms` (milliseconds of the
// clock the board draws by). Off while `stall_ms` is 0.
struct Stutter {
  int stall_ms = 0;
  int period_ms = 0;
  std::int64_t epoch_ms = 0;

  bool on() const { return stall_ms > 0 && period_ms > stall_ms; }
  // Whether no frame may be drawn at `now_ms`.
  bool stalled(std::int64_t now_ms) const;
  // The first moment from `now_ms` on at which a frame may be drawn:
  // `now_ms` itself outside a stall, else the stall's end.
  std::int64_t next_frame_at(std::int64_t now_ms) const;
};

// Reads "MS/PERIOD" with 0 < MS < PERIOD <= 60000 (epoch 0); nothing when the
// text is not of that form.
std::optional<Stutter> parse_stutter(const std::string& text);

// How much of the panel before still shows over a new one, `since_ms` after
// the change, when a panel fades in over `fade_ms`: from 1 down to 0.
double fade_left(std::int64_t since_ms, int fade_ms);

// One thing the board saw, in order.
struct Event {
  std::int64_t seq = 0;
  std::int64_t time_ms = 0;  // wall clock, milliseconds since the Unix epoch
  std::string kind;          // "open", "lock", "unlock", "drag", "click_empty", "lock_ignored", "lock_dropped"
  int item = -1;             // item index, or -1
  int dy = 0;                // for "drag": how far the content moved up
};

// Raw input the window got, whatever it hit: every button press and release,
// wheel turn and key press. A window that must get no input at all (one that
// covers the game, or lies beneath it) proves it with these.
struct InputEvent {
  std::int64_t time_ms = 0;
  std::string kind;  // "press", "release", "wheel", "key"
  int x = -1, y = -1;  // window point; -1 for a key
  int button = 0;      // 1 left, 2 middle, 3 right, 0 other; the key code for a key
};

// Something the window did to itself (a knob's minimise or move).
struct WindowAction {
  std::int64_t time_ms = 0;
  std::string kind;  // "minimise", "move"
  int x = 0, y = 0;  // for "move": the new top-left corner on screen
};

struct ItemRecord {
  int clicks = 0;       // clicks on the item's cell
  int lock_clicks = 0;  // clicks on the lock icon while its panel was shown
};

class BoardModel {
 public:
  BoardModel(Geometry geometry, std::vector<Item> items);

  const Geometry& geometry() const { return g_; }
  const std::vector<Item>& items() const { return items_; }
  const std::vector<ItemRecord>& records() const { return records_; }
  const std::vector<Event>& events() const { return events_; }
  int scroll() const { return scroll_; }
  int max_scroll() const;
  int total_rows() const;
  std::optional<int> selected() const { return selected_; }
  // The item whose panel is drawn: the selected one, or, while a delayed
  // panel has not appeared yet, the one shown before, as a slow game shows it.
  std::optional<int> shown() const { return shown_; }
  // Whether the selected item's panel is shown (a click may show it later).
  bool panel_shown() const { return selected_ && shown_ == selected_; }

  // Clicks on the lock icon that get lost, as a game under load may lose
  // one: the n-th click on the icon while a panel is shown, counted from 1.
  void drop_lock_clicks(std::vector<int> ordinals) { dropped_lock_clicks_ = std::move(ordinals); }

  // The cell under a window point: its item index (which may be past the last
  // item, an empty cell), or nothing when the point is outside every cell.
  std::optional<int> cell_at(int x, int y) const;
  // The cell's square in window pixels at the current scroll.
  Rect cell_rect(int index) const;

  // A left click at a window point. `now_ms` stamps the event. Gives true when
  // something changed that must be drawn. A click on the lock icon toggles the
  // shown item. A click on an item shows its panel at once, or, with
  // `show_panel_now` false, leaves the panel shown before until show_panel().
  bool click(int x, int y, std::int64_t now_ms, bool show_panel_now = true);
  void show_panel() { shown_ = selected_; }
  // Whether a press at this point starts a drag of the grid.
  bool drag_starts_at(int x, int y) const { return g_.grid.contains(x, y); }
  // Sets the scroll to `start_scroll + dy`, clamped.
  void drag_to(int start_scroll, int dy);
  // Records a finished drag that moved the content up by `dy` pixels.
  void record_drag(int dy, std::int64_t now_ms);
  void set_scroll(int scroll);

  // Raw input and the window's own actions, for the state file. The input
  // log keeps its first kInputLogLimit entries; the counts go on.
  static constexpr std::size_t kInputLogLimit = 2000;
  void note_input(InputEvent input);
  void note_window_action(WindowAction action) { actions_.push_back(std::move(action)); }
  // When the first click on a cell (an item or an empty one) came; the knobs
  // that act "after the scan starts" count from it.
  std::optional<std::int64_t> first_cell_click_ms() const { return first_cell_click_ms_; }

  // With `stutter` on, the state says when the stalls lie.
  nlohmann::ordered_json state_json(const std::string& title, const Rect& window,
                                    const Stutter& stutter = {}) const;

 private:
  void add_event(std::string kind, int item, int dy, std::int64_t now_ms);

  Geometry g_;
  std::vector<Item> items_;
  std::vector<ItemRecord> records_;
  std::vector<Event> events_;
  int scroll_ = 0;
  std::optional<int> selected_;
  std::optional<int> shown_;
  std::vector<int> dropped_lock_clicks_;
  int lock_icon_clicks_ = 0;
  std::vector<InputEvent> input_log_;
  int presses_ = 0, releases_ = 0, wheels_ = 0, keys_ = 0;
  std::vector<WindowAction> actions_;
  std::optional<std::int64_t> first_cell_click_ms_;
};

}  // namespace board
