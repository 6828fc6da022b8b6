#pragma once
// The main window's texts that more than one place sets: the start button's,
// as the window builds it, while a scan runs and when the scan hands it back.
namespace veltrane::ui {

inline constexpr const char* kStartButtonIdle = "▶ 开始自动扫描";
inline constexpr const char* kStartButtonScanning = "正在扫描...";

}  // namespace veltrane::ui
