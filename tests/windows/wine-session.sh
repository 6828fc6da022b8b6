#!/usr/bin/env bash
# Runs a command inside a Wine session of its own: a fresh Wine prefix (64-bit,
# no .NET or HTML engine, Wine's windows not managed by a window manager) on
# an Xvfb server of its own, both removed afterwards. The command sees
# WINEPREFIX and DISPLAY set. Exit status: the command's.
#
#   tests/windows/wine-session.sh [--screen WxH] [--managed] COMMAND [ARGS...]
#
# --managed leaves Wine's windows to a window manager (the caller starts one).
set -euo pipefail
screen=1280x1024
managed=
while true; do
  case "${1:-}" in
    --screen) screen=$2; shift 2 ;;
    --managed) managed=1; shift ;;
    *) break ;;
  esac
done

work=$(mktemp -d)  # fresh and owned by the caller, as Wine requires
xvfb_pid=
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${screen}x24" 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  grep -q . "$work/display" 2>/dev/null && break
  sleep 0.1
done
display=$(head -n1 "$work/display")
[ -n "$display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

export DISPLAY=":$display" WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
# No .NET, HTML engine or menu entries: nothing here needs them, and the
# installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineboot -i >/dev/null 2>&1
wineserver -p || true  # stays up between the programs of the session, until the end
# A program that crashes or aborts ends at once instead of waiting on Wine's
# crash dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
if [ -z "$managed" ]; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
fi
"$@"
