#pragma once
// Platform ports, an OCR engine and a converter that do nothing, for tests
// and tools that show the program's windows without a game.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr_port.hpp"
#include "platform/ports.hpp"
#include "recognition/normalizer.hpp"

namespace veltrane::testing {

// No game window is listed; the origin is whatever the test sets.
class NoGameWindow : public WindowAccess {
 public:
  std::optional<ScreenPoint> origin;
  std::optional<WindowHandle> find_game_window() override { return std::nullopt; }
  std::optional<ScreenPoint> game_origin() override { return origin; }
  BgrImage capture_window(std::optional<WindowHandle>) override { return {}; }
};

class IdleMouse : public MouseInjector {
 public:
  void move_to(int, int) override {}
  void move_by(int, int) override {}
  void press_left() override {}
  void release_left() override {}
};

class IdleClock : public Clock {
 public:
  void sleep(double) override {}
  double now() override { return 0; }
};

class BlankOcr : public OcrEngine {
 public:
  std::vector<OcrLine> recognize(const BgrImage&) override { return {}; }
};

// Passes text through unchanged, so the tests need no OpenCC data.
class IdentityConverter : public TextConverter {
 public:
  std::string convert(std::string_view text) const override { return std::string(text); }
};

}  // namespace veltrane::testing
