#!/usr/bin/env bash
# Runs a Win32 test program under Wine in a session of its own (a fresh Wine
# prefix on an Xvfb of 1280 x 1024 at depth 24, no window manager, Wine's
# windows unmanaged), removed afterwards. Exit status: the program's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../windows/wine-session.sh" --screen 1280x1024 wine "$1" 1280 1024
