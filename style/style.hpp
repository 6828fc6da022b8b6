#pragma once
// The program's look, shared by the main window, its dialogs and the
// calibration overlays: the one named font and the colours the windows name.
#include <QFont>

namespace veltrane::style {

// "微软雅黑" at `points`, falling back to the CJK fonts a Linux desktop has.
QFont yahei(int points, bool bold = false);

// How much larger than its point size text is drawn, over the screen's own
// DPI: a text zoom the user asked for (through QT_SCALE_FACTOR) that the
// program keeps off its pixel coordinates. 1 unless set at start-up, before
// any widget is made.
void set_text_zoom(double zoom);
double text_zoom();

inline constexpr const char* kGreen = "#2E7D32";     // the green tags; start, confirm and save buttons
inline constexpr const char* kMutedRed = "#B71C1C";  // MUTED_RED: the red tags, the stop hint
inline constexpr const char* kOrange = "#FF9800";    // the gold tags

}  // namespace veltrane::style
