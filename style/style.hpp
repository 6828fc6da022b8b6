#pragma once
// The program's look, shared by the main window, its dialogs and the
// calibration overlays: the one named font and the colours the windows name.
#include <QFont>

namespace veltrane::style {

// "微软雅黑" at `points`, falling back to the CJK fonts a Linux desktop has.
QFont yahei(int points, bool bold = false);

inline constexpr const char* kGreen = "#2E7D32";     // the green tags; start, confirm and save buttons
inline constexpr const char* kMutedRed = "#B71C1C";  // MUTED_RED: the red tags, the stop hint
inline constexpr const char* kOrange = "#FF9800";    // the gold tags

}  // namespace veltrane::style
