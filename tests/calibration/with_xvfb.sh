#!/usr/bin/env bash
# Runs a command on a private Xvfb display with openbox as window manager
# (always-on-top and focus need one) and, with --composite, xcompmgr (window
# opacity needs a compositor). Everything started here is stopped afterwards.
#   with_xvfb.sh [--composite] [--size WxHxD] command args...
set -euo pipefail
composite=0
size=1920x1080x24
while (($#)); do
  case "$1" in
    --composite) composite=1; shift ;;
    --size) size="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

tmp="$(mktemp -d)"
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# -displayfd picks a free display number and writes it once the server is up.
Xvfb -displayfd 3 -screen 0 "$size" -noreset -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do [[ -s "$tmp/display" ]] && break; sleep 0.05; done
[[ -s "$tmp/display" ]] || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
if ((composite)); then
  xcompmgr -n >"$tmp/xcompmgr.log" 2>&1 &
  pids+=($!)
  sleep 0.3
fi

status=0
"$@" || status=$?
exit "$status"
