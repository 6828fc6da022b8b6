#!/usr/bin/env bash
# The Windows zip as a user meets it, under Wine: unpacked into a folder whose
# path holds Chinese characters and started from a data folder of the same
# kind without weapon_data.csv, veltrane.exe shows the "缺少必要文件" box and,
# once it is closed, the main window "Veltranebeta v<version>" (the version
# of the zip's name, veltrane-<version>-windows-x64.zip) at 540 x 880 with its
# icon, and no "初始化失败" box (the OCR engine and the converter were made
# from the files beside the exe). With --dpi 144 (Windows' display scale at
# 150 %, Wine's LogPixels) the window is 810 x 1320, or as much of that as the
# 1920 x 1080 screen holds, and lies on the screen.
#
#   tests/windows/startup-under-wine.sh ZIP [--dpi N] [--screenshot PNG]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
args=("$@")
zip=$(realpath "$1")
version=$(basename "$zip" | sed -n 's/^veltrane-\(.*\)-windows-x64\.zip$/\1/p')
shot=
dpi=96
shift
while [ $# -gt 0 ]; do
  case "$1" in
    --dpi) dpi=$2; shift 2 ;;
    --screenshot) shot=$(realpath -m "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [ -z "${VELTRANE_IN_WINE_SESSION:-}" ]; then
  export VELTRANE_IN_WINE_SESSION=1
  exec "$here/wine-session.sh" --screen 1920x1080 --managed "$0" "${args[@]}"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "$version" ] || fail "$zip is not named veltrane-<version>-windows-x64.zip"
work=$(mktemp -d)
app_pid=
wm_pid=
cleanup() {
  for pid in $app_pid $wm_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# A window manager frames the main window, so its X window is its client area.
openbox >/dev/null 2>&1 &
wm_pid=$!

install_dir="$work/游戏 工具/维尔特兰"
data_dir="$work/游戏 工具/我的数据"
mkdir -p "$install_dir" "$data_dir"
unzip -q "$zip" -d "$install_dir"
exe=$(find "$install_dir" -name veltrane.exe | head -n1)
[ -n "$exe" ] || fail "no veltrane.exe in $zip"
# What a user is owed beside the program: the checksum matches, the notices
# and licence texts and the user guide are inside, the programs are stripped.
(cd "$(dirname "$zip")" && sha256sum --quiet -c "$(basename "$zip").sha256") || fail "$zip does not match its .sha256"
top=$(dirname "$exe")
for file in THIRD-PARTY-NOTICES.txt licenses/LGPL-3.0.txt licenses/qtbase.copyright.txt docs/README.zh-CN.md; do
  [ -f "$top/$file" ] || fail "no $file in $zip"
done
x86_64-w64-mingw32-objdump -h "$exe" | grep -q gnu_debuglink || fail "veltrane.exe in $zip was not stripped (no debug link)"

# Waits up to 60 s for a visible window with exactly this name; prints its id.
wait_window() {
  local id
  for _ in $(seq 240); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.25
  done
  return 1
}

cd "$data_dir"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
wine "$exe" >"$work/veltrane.out" 2>&1 &
app_pid=$!

wait_window '缺少必要文件' >/dev/null || { cat "$work/veltrane.out" >&2; fail "no 缺少必要文件 box"; }
# Wine may put the box into a new X window as it lays it out at a larger
# scale: Return goes to the box as it stands now, until it has gone.
for _ in $(seq 40); do
  sleep 0.5
  box=$(xdotool search --onlyvisible --name '^缺少必要文件$' 2>/dev/null | head -n1 || true)
  [ -n "$box" ] || break
  xdotool key --window "$box" Return 2>/dev/null || true
done
main=$(wait_window "Veltranebeta v$version") || { cat "$work/veltrane.out" >&2; fail "the main window did not open"; }
sleep 2
# The server's own absolute position and size (xdotool's position of a window
# that no window manager holds can be off by Wine's caption).
read -r X Y W H < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
  /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}')
echo "main window at $dpi dpi: ${W}x${H}+${X}+${Y}"
if [ "$dpi" = 96 ]; then
  [ "${W}x${H}" = 540x880 ] || fail "the main window is ${W}x${H}, not 540x880"
else
  [ "$W" = $((540 * dpi / 96)) ] || fail "at $dpi dpi the main window is $W wide, not $((540 * dpi / 96))"
fi
[ $((X + W)) -le 1920 ] && [ $((Y + H)) -le 1080 ] || fail "the main window runs off the 1920x1080 screen"
# Wine sets the icon once the window is laid out, which at a larger scale
# may come after the window is shown.
has_icon() { xprop -id "$main" _NET_WM_ICON 2>/dev/null | grep -q '_NET_WM_ICON(CARDINAL) = '; }
for _ in $(seq 40); do has_icon && break; sleep 0.25; done
has_icon || fail "the main window has no icon"
if xdotool search --onlyvisible --name '^初始化失败$' >/dev/null 2>&1; then
  fail "the 初始化失败 box appeared: $(cat "$data_dir/veltrane.log" 2>/dev/null)"
fi
if [ -n "$shot" ]; then
  /usr/bin/python3 - "$shot" "$X" "$Y" "$W" "$H" <<'PY'
import os, sys
from PIL import ImageGrab
path, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:])
ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=os.environ["DISPLAY"]).save(path)
PY
  echo "screenshot: $shot"
fi

echo "startup under Wine: passed"
