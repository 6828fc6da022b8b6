#pragma once
// The log pane and the locked-list pane, and the one ordered hand-over by
// which any thread writes to them.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTextEdit>

#include "recognition/weapon_table.hpp"
#include "scan/log_sink.hpp"

class QWidget;

namespace veltrane::ui {

// The tags of the locked-list pane, named after their text colours.
enum class LockListTag { red_text, gold_text, green_text, black_text, unconfirmed_text };

// One coloured run of a locked-list entry and its tag.
struct TaggedRun {
  std::string text;
  LockListTag tag;
  friend bool operator==(const TaggedRun&, const TaggedRun&) = default;
};

// The three runs of one locked-list entry: every match's name (red_text for a
// star field containing "6" or missing, else gold_text), the first match's
// non-empty attributes joined by "，" (green_text), and "坐标{position}"
// (black_text).
std::vector<TaggedRun> lock_list_runs(const std::vector<WeaponRecord>& matches, const std::string& position);
// An entry whose lock click was not confirmed: the same texts, all in
// unconfirmed_text (grey), the position followed by "（未确认）".
std::vector<TaggedRun> unconfirmed_lock_runs(const std::vector<WeaponRecord>& matches, const std::string& position);

// The text colour of each tag.
QColor tag_colour(LogTag tag);
QColor tag_colour(LockListTag tag);

class PaneHandOver;

// The log pane keeps this many of its latest lines; older ones leave it from
// the top (every line is also in the program's log file). A scan writes about
// four lines a cell, so this is the last few hundred cells.
inline constexpr int kLogPaneLines = 2000;

// Owns both panes (parented to `parent`; the main window lays them out) and
// the hand-over. Lives on the user-interface thread.
class LogPanes : public QObject {
  Q_OBJECT
 public:
  explicit LogPanes(QWidget* parent = nullptr);
  ~LogPanes() override;

  QTextEdit* log_area() const { return log_area_; }
  QTextEdit* lock_list_area() const { return lock_list_area_; }

  // The writer for any thread: post_log, add_to_lock_list and the start
  // button's return, carried out on the user-interface thread in the order
  // issued. Writes issued after the panes are gone are dropped.
  std::shared_ptr<LogSink> sink() const;

  // What return_start_button does on the user-interface thread.
  void set_start_button_return(std::function<void()> action);

  // User-interface thread only: empties the log pane, then the locked list.
  void clear();

 private:
  friend class PaneHandOver;
  void write_log(const std::string& text, LogTag tag);
  void write_lock_entry(const std::vector<TaggedRun>& runs);
  void return_start_button();

  // Guarded: the main window may reparent the panes, and a write must never
  // reach one that is gone.
  QPointer<QTextEdit> log_area_;
  QPointer<QTextEdit> lock_list_area_;
  std::function<void()> start_button_return_;
  std::shared_ptr<PaneHandOver> hand_over_;
};

}  // namespace veltrane::ui
