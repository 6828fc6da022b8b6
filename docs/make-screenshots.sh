#!/usr/bin/env bash
# Redraws the README's screenshots of the main window, the weapon editor and
# the correction dialog on a private Xvfb display with a window manager.
# Usage: docs/make-screenshots.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$src/build}"
"${CMAKE:-cmake}" --build "$build" --target veltrane-screenshots >/dev/null
tool="$build/tests/ui/veltrane-screenshots"

exec 3<> <(:)
Xvfb -displayfd 3 -noreset -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
read -r -u 3 display
export DISPLAY=":$display"
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
QT_QPA_PLATFORM=xcb "$tool" "$src/docs/screenshots"
