#include "ui/log_panes.hpp"

#include <deque>
#include <mutex>

#include <QMetaObject>
#include <QPalette>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextOption>
#include <QThread>

#include "style/style.hpp"
#include "util/log.hpp"

namespace veltrane::ui {

std::vector<TaggedRun> lock_list_runs(const std::vector<WeaponRecord>& matches, const std::string& position) {
  std::vector<TaggedRun> runs;
  for (const WeaponRecord& match : matches) {
    const bool red = !match.stars || match.stars->find('6') != std::string::npos;
    runs.push_back({match.name.value_or("未知") + " ", red ? LockListTag::red_text : LockListTag::gold_text});
  }
  std::string attributes;
  if (!matches.empty()) {
    const WeaponRecord& first = matches.front();
    for (const auto* attr : {&first.attr1, &first.attr2, &first.attr3}) {
      if (!*attr || (*attr)->empty()) continue;
      if (!attributes.empty()) attributes += "，";
      attributes += **attr;
    }
  }
  runs.push_back({" " + attributes + " ", LockListTag::green_text});
  runs.push_back({"坐标" + position + "\n", LockListTag::black_text});
  return runs;
}

std::vector<TaggedRun> unconfirmed_lock_runs(const std::vector<WeaponRecord>& matches, const std::string& position) {
  std::vector<TaggedRun> runs = lock_list_runs(matches, position);
  for (TaggedRun& run : runs) run.tag = LockListTag::unconfirmed_text;
  runs.back().text.insert(runs.back().text.size() - 1, "（未确认）");
  return runs;
}

QColor tag_colour(LogTag tag) {
  switch (tag) {
    case LogTag::black: return QColor("#000000");
    case LogTag::green: return QColor(style::kGreen);
    case LogTag::gold: return QColor(style::kOrange);
    case LogTag::red: return QColor(style::kMutedRed);
    case LogTag::blue: return QColor("#0000FF");
  }
  return QColor("#000000");
}

QColor tag_colour(LockListTag tag) {
  switch (tag) {
    case LockListTag::red_text: return QColor(style::kMutedRed);
    case LockListTag::gold_text: return QColor(style::kOrange);
    case LockListTag::green_text: return QColor(style::kGreen);
    case LockListTag::black_text: return QColor("#000000");
    case LockListTag::unconfirmed_text: return QColor("#9E9E9E");
  }
  return QColor("#000000");
}

// The ordered hand-over: one queue for both panes and the button's return.
// Writes from other threads are queued and drained on the user-interface
// thread; a write made on that thread first drains what was issued before it,
// then runs at once.
class PaneHandOver : public LogSink, public std::enable_shared_from_this<PaneHandOver> {
 public:
  explicit PaneHandOver(LogPanes* panes) : panes_(panes) {}

  void post_log(const std::string& text, LogTag tag) override {
    // The pane keeps only its latest lines; the log file keeps them all.
    log::info("log pane", text);
    post([text, tag](LogPanes& p) { p.write_log(text, tag); });
  }
  void add_to_lock_list(const std::vector<WeaponRecord>& matches, const std::string& position) override {
    post([runs = lock_list_runs(matches, position)](LogPanes& p) { p.write_lock_entry(runs); });
  }
  void add_unconfirmed_lock(const std::vector<WeaponRecord>& matches, const std::string& position) override {
    post([runs = unconfirmed_lock_runs(matches, position)](LogPanes& p) { p.write_lock_entry(runs); });
  }
  void return_start_button() override {
    post([](LogPanes& p) { p.return_start_button(); });
  }

  void detach() {
    std::lock_guard lock(mutex_);
    panes_ = nullptr;
    queue_.clear();
  }

 private:
  using Write = std::function<void(LogPanes&)>;

  void post(Write write) {
    bool here = false;
    {
      std::lock_guard lock(mutex_);
      if (panes_ == nullptr) return;
      queue_.push_back(std::move(write));
      here = QThread::currentThread() == panes_->thread();
      if (!here && !drain_pending_) {
        drain_pending_ = true;
        // Posting an event is thread-safe; the panes cannot go away meanwhile,
        // since detach() needs this lock.
        QMetaObject::invokeMethod(
            panes_, [self = shared_from_this()] { self->drain(); }, Qt::QueuedConnection);
      }
    }
    if (here) drain();
  }

  // User-interface thread: carries out every queued write, in order.
  void drain() {
    for (;;) {
      Write next;
      LogPanes* panes = nullptr;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty() || panes_ == nullptr) {
          drain_pending_ = false;
          return;
        }
        next = std::move(queue_.front());
        queue_.pop_front();
        panes = panes_;
      }
      next(*panes);
    }
  }

  std::mutex mutex_;
  LogPanes* panes_;
  std::deque<Write> queue_;
  bool drain_pending_ = false;
};

namespace {

QTextEdit* make_pane(QWidget* parent) {
  auto* pane = new QTextEdit(parent);
  pane->setFont(style::yahei(12));
  pane->setAcceptRichText(false);
  pane->setLineWrapMode(QTextEdit::WidgetWidth);
  pane->setWordWrapMode(QTextOption::WrapAnywhere);
  pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return pane;
}

void append(QTextEdit* pane, const std::string& text, const QColor& colour) {
  QTextCursor cursor(pane->document());
  cursor.movePosition(QTextCursor::End);
  QTextCharFormat format;
  format.setForeground(colour);
  cursor.insertText(QString::fromStdString(text), format);
}

// Shows the end of the pane, wherever the user had scrolled.
void scroll_to_end(QTextEdit* pane) {
  QScrollBar* bar = pane->verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace

LogPanes::LogPanes(QWidget* parent)
    : QObject(parent),
      log_area_(make_pane(parent)),
      lock_list_area_(make_pane(parent)),
      hand_over_(std::make_shared<PaneHandOver>(this)) {
  log_area_->setObjectName(QStringLiteral("log_area"));
  // Bounded, or a long scan grows the program by every line it writes. The
  // line break after the last line starts one more, empty block.
  log_area_->document()->setMaximumBlockCount(kLogPaneLines + 1);
  lock_list_area_->setObjectName(QStringLiteral("lock_list_area"));
  QPalette palette = lock_list_area_->palette();
  palette.setColor(QPalette::Base, QColor("#F9F9F9"));
  lock_list_area_->setPalette(palette);
}

LogPanes::~LogPanes() { hand_over_->detach(); }

std::shared_ptr<LogSink> LogPanes::sink() const { return hand_over_; }

void LogPanes::set_start_button_return(std::function<void()> action) { start_button_return_ = std::move(action); }

void LogPanes::clear() {
  if (log_area_) log_area_->clear();
  if (lock_list_area_) lock_list_area_->clear();
}

void LogPanes::write_log(const std::string& text, LogTag tag) {
  if (!log_area_) return;
  append(log_area_, text + "\n", tag_colour(tag));
  scroll_to_end(log_area_);
}

void LogPanes::write_lock_entry(const std::vector<TaggedRun>& runs) {
  if (!lock_list_area_) return;
  for (const TaggedRun& run : runs) {
    append(lock_list_area_, run.text, tag_colour(run.tag));
  }
  scroll_to_end(lock_list_area_);
}

void LogPanes::return_start_button() {
  if (start_button_return_) start_button_return_();
}

}  // namespace veltrane::ui
