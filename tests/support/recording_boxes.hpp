#pragma once
// Message boxes that are recorded instead of shown, for the core and UI tests,
// with what else happened around them when a test wants the order.
#include <ostream>
#include <string>
#include <vector>

#include "util/message_box.hpp"

namespace veltrane::testing {

struct RecordedBox {
  BoxKind kind;
  std::string title;
  std::string text;
  friend bool operator==(const RecordedBox&, const RecordedBox&) = default;
  friend void PrintTo(const RecordedBox& box, std::ostream* out) {
    *out << "{" << static_cast<int>(box.kind) << ", " << box.title << ", " << box.text << "}";
  }
};

class RecordingBoxes : public MessageBoxes {
 public:
  void show(BoxKind kind, const std::string& title, const std::string& text) override {
    boxes.push_back({kind, title, text});
    if (events) events->push_back("box " + title);
  }
  // Questions are recorded as information boxes of their own list and
  // answered with `answer`.
  bool ask(const std::string& title, const std::string& text) override {
    questions.push_back({BoxKind::information, title, text});
    if (events) events->push_back("question " + title);
    return answer;
  }
  std::vector<RecordedBox> boxes;
  std::vector<RecordedBox> questions;
  bool answer = false;
  std::vector<std::string>* events = nullptr;
};

}  // namespace veltrane::testing
