#pragma once
// Modal message boxes as the core asks for them. The UI shows them; tests
// record them.
#include <string>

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

}  // namespace veltrane
