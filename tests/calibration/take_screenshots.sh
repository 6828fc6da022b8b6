#!/usr/bin/env bash
# Takes the overlay screenshots for the README under a private Xvfb display
# with a window manager and a compositor (for the overlay's opacity).
#   take_screenshots.sh BUILD_DIR [OUTPUT_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?build folder}"
out="${2:-$here/../../docs/screenshots}"
"$here/with_xvfb.sh" --composite "$build/tests/calibration/calibration_screenshots" "$out"
