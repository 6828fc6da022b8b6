#include "ui/screen_scale.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <QScreen>
#include <QWidget>
#include <QtGlobal>

#include "style/style.hpp"
#include "util/log.hpp"

namespace veltrane::ui {

namespace {

// Every variable by which Qt scales windows and coordinates. The text's DPI
// (Xft.dpi, Windows' scale, QT_FONT_DPI) is not among them: it only makes the
// text larger, which the layout follows.
constexpr const char* kScaleVariables[] = {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                                           "QT_DEVICE_PIXEL_RATIO", "QT_SCALE_FACTOR_ROUNDING_POLICY",
                                           "QT_USE_PHYSICAL_DPI"};

std::optional<double> positive_number(const std::string& text) {
  std::istringstream in(text);
  double value = 0;
  if (!(in >> value) || !std::isfinite(value) || value <= 0) return std::nullopt;
  in >> std::ws;
  if (!in.eof()) return std::nullopt;
  return value;
}

// QT_SCREEN_SCALE_FACTORS is "1.5" or "name=1.5;other=1.25;": the first factor.
std::optional<double> first_screen_factor(const std::string& list) {
  const std::string first = list.substr(0, list.find(';'));
  const auto eq = first.rfind('=');
  return positive_number(eq == std::string::npos ? first : first.substr(eq + 1));
}

}  // namespace

ScalingTakeover read_scale_variables(const std::function<std::optional<std::string>(const char*)>& getenv) {
  ScalingTakeover found;
  for (const char* name : kScaleVariables) {
    if (auto value = getenv(name)) found.removed[name] = *value;
  }
  double zoom = 1.0;
  if (auto it = found.removed.find("QT_SCALE_FACTOR"); it != found.removed.end()) {
    zoom *= positive_number(it->second).value_or(1.0);
  }
  if (auto it = found.removed.find("QT_SCREEN_SCALE_FACTORS"); it != found.removed.end()) {
    zoom *= first_screen_factor(it->second).value_or(1.0);
  }
  // A zoom that would make the text unreadably small or absurdly large is
  // kept within reason.
  found.text_zoom = std::clamp(zoom, 0.5, 4.0);
  return found;
}

ScalingTakeover take_over_qt_scaling() {
  ScalingTakeover found = read_scale_variables([](const char* name) -> std::optional<std::string> {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qEnvironmentVariable(name).toStdString();
  });
  for (const auto& [name, value] : found.removed) {
    qunsetenv(name.c_str());
    log::info("screen scale", name + "=" + value + " ignored: positions stay in physical pixels");
  }
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  if (found.text_zoom != 1.0) {
    log::info("screen scale", "text zoom " + std::to_string(found.text_zoom));
  }
  return found;
}

double layout_scale(const QWidget* window) {
  const QScreen* screen = window != nullptr ? window->screen() : nullptr;
  const double dpi = screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
  return std::max(1.0, dpi / 96.0 * style::text_zoom());
}

int scaled(int pixels, double scale) { return static_cast<int>(std::lround(pixels * scale)); }

QSize main_window_size(QSize at_100, double scale, const QRect& available) {
  QSize size(scaled(at_100.width(), scale), scaled(at_100.height(), scale));
  if (available.isEmpty()) return size;
  // The frame a window manager adds: a title bar and thin borders.
  const int frame_height = scaled(32, scale);
  const int frame_width = scaled(8, scale);
  size.setWidth(std::min(size.width(), available.width() - frame_width));
  size.setHeight(std::min(size.height(), available.height() - frame_height));
  return size;
}

}  // namespace veltrane::ui
