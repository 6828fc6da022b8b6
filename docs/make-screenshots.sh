#!/usr/bin/env bash
# Redraws the README's screenshots of the main window, the weapon editor and
# the correction dialog on a private Xvfb display with a window manager, and
# the main window again at 150 % and 200 % (Xft.dpi 144 and 192).
# Usage: docs/make-screenshots.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$src/build}"
"${CMAKE:-cmake}" --build "$build" --target veltrane-screenshots >/dev/null
tool="$build/tests/ui/veltrane-screenshots"

# draw SCREEN DPI [MAIN_WINDOW_NAME]
draw() {
  local screen="$1" dpi="$2" name="${3:-}"
  exec 3<> <(:)
  Xvfb -displayfd 3 -noreset -screen 0 "${screen}x24" -nolisten tcp >/dev/null 2>&1 &
  local xvfb=$!
  local display
  read -r -u 3 display
  exec 3<&-
  export DISPLAY=":$display"
  echo "Xft.dpi: $dpi" | xrdb -merge
  openbox >/dev/null 2>&1 &
  local wm=$!
  sleep 1
  QT_QPA_PLATFORM=xcb "$tool" "$src/docs/screenshots" $name || true
  kill $wm $xvfb 2>/dev/null || true
  wait $wm $xvfb 2>/dev/null || true
}

draw 1600x1000 96
draw 1600x1500 144 main_window_150
draw 2000x1900 192 main_window_200
