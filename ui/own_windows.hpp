#pragma once
// The program's own windows, always on top, kept out of the way of a scan's
// clicks and drag.
#include "scan/scan_reach.hpp"

namespace veltrane::ui {

// Moves every shown window of the program that covers something of `reach`
// to the nearest place on the screens clear of it, and waits (a second at
// most, without taking user input) until the moves have taken effect. Then
// looks again: a window that still covers something, or has nowhere to go,
// is named in the outcome.
KeepClearOutcome keep_windows_clear(const ScanReach& reach);

// The same from any thread (the scan's): carried out on the UI thread, and
// waited for at most `patience_ms`. A UI thread that does not get to it in
// that time (busy, or waiting for the scan itself) leaves the windows where
// they are, and the outcome says they still cover the scan.
KeepClearOutcome keep_windows_clear_from_any_thread(const ScanReach& reach, int patience_ms = 3000);

}  // namespace veltrane::ui
