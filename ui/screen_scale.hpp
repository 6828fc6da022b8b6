#pragma once
// Physical pixels whatever the desktop's scale: Qt's own scaling stays off, so
// every position the program handles is a pixel of the screen; the text grows
// with the screen's DPI (and a text zoom asked for through QT_SCALE_FACTOR),
// and the main window's measures grow with the text.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QRect>
#include <QSize>

class QWidget;

namespace veltrane::ui {

// The environment variables by which Qt would scale the program's windows and
// coordinates, and what became of them.
struct ScalingTakeover {
  // The scale the user asked for (QT_SCALE_FACTOR times the first factor of
  // QT_SCREEN_SCALE_FACTORS), kept as a text zoom; 1 when none was asked for.
  double text_zoom = 1.0;
  // The variables that were set and are now removed, with their values.
  std::map<std::string, std::string> removed;
};

// Reads the scale variables from `getenv`, for a pure check of the rules.
ScalingTakeover read_scale_variables(const std::function<std::optional<std::string>(const char*)>& getenv);

// Before QApplication: removes Qt's scale variables from the process's
// environment, switches Qt's high-DPI scaling off and says in the log what it
// ignored. Gives what it found.
ScalingTakeover take_over_qt_scaling();

// The factor by which the 100 % layout grows: the text's DPI over 96 (the
// screen's logical DPI, with the text zoom), never below 1.
double layout_scale(const QWidget* window);

// A pixel measure of the 100 % layout at `scale`.
int scaled(int pixels, double scale);

// The main window's size: the 100 % size grown by `scale`, made smaller
// where it does not fit the screen's free area (`available`, empty: no
// limit), leaving room for the window's frame.
QSize main_window_size(QSize at_100, double scale, const QRect& available);

}  // namespace veltrane::ui
