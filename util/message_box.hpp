#pragma once
// Modal message boxes as the core asks for them. The UI shows them; tests
// record them.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

enum class BoxKind { information, warning, error };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows a modal box and returns when the user has closed it.
  virtual void show(BoxKind kind, const std::string& title, const std::string& text) = 0;
  // Asks a yes-or-no question in a modal box; true when the user answers yes.
  // Where no question can be shown the answer is no, so nothing goes ahead
  // unasked.
  virtual bool ask(const std::string& title, const std::string& text) {
    (void)title;
    (void)text;
    return false;
  }
};

// Boxes that also leave their text in the log: every warning and error box
// (a failed save, a refusal) is written as one line through `log` before it
// is shown, so that the log pane keeps what the box said after it is closed.
// Lines of boxes shown before the log exists are held and written when it is
// given. Questions pass through unlogged.
class LoggedBoxes final : public MessageBoxes {
 public:
  using Log = std::function<void(BoxKind kind, const std::string& line)>;

  explicit LoggedBoxes(MessageBoxes& shown) : shown_(shown) {}

  // From now on lines go to `log`; the held ones first, in order.
  void set_log(Log log) {
    log_ = std::move(log);
    for (auto& [kind, line] : held_) log_(kind, line);
    held_.clear();
  }

  void show(BoxKind kind, const std::string& title, const std::string& text) override {
    if (kind != BoxKind::information) {
      std::string line = "[" + title + "] " + text;
      for (char& c : line) {
        if (c == '\n') c = ' ';
      }
      if (log_) {
        log_(kind, line);
      } else {
        held_.emplace_back(kind, std::move(line));
      }
    }
    shown_.show(kind, title, text);
  }
  bool ask(const std::string& title, const std::string& text) override { return shown_.ask(title, text); }

 private:
  MessageBoxes& shown_;
  Log log_;
  std::vector<std::pair<BoxKind, std::string>> held_;
};

}  // namespace veltrane
