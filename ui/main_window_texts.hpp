#pragma once
// The main window's texts that more than one place sets: the start button's,
// as the window builds it, while a scan runs and when the scan hands it back.
namespace veltrane::ui {

inline constexpr const char* kStartButtonIdle = "▶ 开始自动扫描";
// While "只读扫描" is ticked: the scan reads and clicks no lock.
inline constexpr const char* kStartButtonIdleReadOnly = "▶ 开始只读扫描";
inline constexpr const char* kStartButtonScanning = "正在扫描...";

}  // namespace veltrane::ui
