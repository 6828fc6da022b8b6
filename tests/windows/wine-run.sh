#!/usr/bin/env bash
# Runs one Windows program under Wine: the cross build's test runner
# (CMAKE_CROSSCOMPILING_EMULATOR), so ctest runs the Windows tests as it runs
# native ones. The DLLs come from the folders given with --dlls (the kit's
# bin/). Inside a Wine session (tests/windows/wine-session.sh, which
# scripts/test starts once for all the Windows tests) it uses that session;
# outside one it makes a session of its own for this program.
#
#   tests/windows/wine-run.sh [--dlls DIR]... PROGRAM.exe [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dll_dirs=()
while [ "${1:-}" = --dlls ]; do
  dll_dirs+=("$2")
  shift 2
done
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  again=()
  for dir in "${dll_dirs[@]}"; do again+=(--dlls "$dir"); done
  exec "$here/wine-session.sh" "$0" "${again[@]}" "$@"
fi
path=
for dir in "${dll_dirs[@]}"; do
  path+="${path:+;}$(winepath -w "$dir" 2>/dev/null)"
done
export WINEPATH="$path${WINEPATH:+;$WINEPATH}"
# Windows programs end their lines with CR LF; ctest reads test lists and
# output line by line as on Linux.
wine "$@" | tr -d '\r'

