#!/usr/bin/env bash
# Whole scans under Wine: the end-to-end tests of tests/e2e (the same
# inventory, the same assertions) drive the Windows zip's veltrane.exe against
# its practice-board.exe through the real Win32 backend (FindWindowW,
# PrintWindow, SendInput, the low-level keyboard hook). The zip is unpacked
# into a folder whose path holds Chinese characters. On a desktop at 150 %
# (Windows' LogPixels 144), the calibration through the overlays and a scan
# with it (TEST_E2E_SCALED). And the diagnostic bundle: the main window's
# button writes the zip in a working folder whose path holds Chinese
# characters, and Info-ZIP's unzip accepts it.
#
#   tests/windows/scan-under-wine.sh ZIP TEST_E2E TEST_E2E_SCALED
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zip=$(realpath "$1")
test_e2e=$(realpath "$2")
test_e2e_scaled=$(realpath "$3")

if [ -z "${VELTRANE_IN_WINE_SESSION:-}" ]; then
  export VELTRANE_IN_WINE_SESSION=1
  exec "$here/wine-session.sh" --managed "$0" "$@"
fi

work=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
install_dir="$work/游戏 工具/维尔特兰"
mkdir -p "$install_dir"
unzip -q "$zip" -d "$install_dir"
export VELTRANE_E2E_WINDOWS_DIR
VELTRANE_E2E_WINDOWS_DIR=$(dirname "$(find "$install_dir" -name veltrane.exe | head -n1)")

# Each test brings its own X server; Wine starts afresh on it.
status=0
while read -r program test; do
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  # A filter that matches nothing passes in gtest: each test must have run.
  # A failure runs once more, on a fresh Wine, and says so: Wine now and then
  # loses a key typed into the board's window (the stop-key test), which a
  # second run tells apart from a fault that fails every time.
  passed=
  for attempt in 1 2; do
    if "$program" --gtest_filter="$test" | tee "$work/out.txt" && grep -qF "[       OK ] $test " "$work/out.txt"; then
      passed=1
      break
    fi
    echo "== $test failed under Wine (attempt $attempt)" >&2
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  done
  [ -n "$passed" ] || status=1
done <<TESTS
$test_e2e EndToEnd.ScanLocksExactlyTheFittingItemsAndStopsAtTheFirstNonGoldCell
$test_e2e EndToEnd.StopKeyTypedElsewhereEndsTheScanAfterTheCurrentCell
$test_e2e DiagnosticBundle.TheButtonListsThenWritesOneZipOfTheProgramsOwnFiles
$test_e2e_scaled Scales/ScaledScreens.CalibrationThroughTheOverlaysThenAScanLocksExactlyTheFittingItems/dpi144
TESTS
exit $status
