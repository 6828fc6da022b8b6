#!/usr/bin/env bash
# Takes the overlay screenshots for the README under a private Xvfb display
# with a window manager and no compositor: the overlays draw the dimmed screen
# themselves, so they look the same with one.
#   take_screenshots.sh BUILD_DIR [OUTPUT_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?build folder}"
out="${2:-$here/../../docs/screenshots}"
"$here/with_xvfb.sh" "$build/tests/calibration/calibration_screenshots" "$out"
