#!/usr/bin/env bash
# The real program on a private Xvfb display with a window manager, beside the
# practice board titled "Endfield": the main window opens at 540 x 880 physical
# pixels, and on a screen set to 200 % (Xft.dpi 192) grows with its text but
# stays within the screen, where Qt's own scaling would not, and Qt's
# command-line options are ignored; the lock
# calibration works with the mouse and stores the pick relative to the game's
# client area; and a corrections file that is not valid JSON gives the
# "运行错误" box, after which the program ends.
# Usage: program_test.sh VELTRANE PRACTICE_BOARD VERSION
set -euo pipefail
veltrane="$1"
board="$2"
title="Veltranebeta v$3"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

exec 3<> <(:)
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -u 3 display
export DISPLAY=":$display"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Waits up to 60 s for a visible window with exactly this name; prints its id.
wait_window() {
  local id
  for _ in $(seq 120); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)"
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.5
  done
  return 1
}
geometry() { xwininfo -id "$1" | awk -v k="$2" '$0 ~ k {print $NF}'; }

cd "$work"
printf '\xef\xbb\xbf武器,星级,毕业词条1,毕业词条2,毕业词条3\r\n长夜,6星,攻击提升,,\r\n' > weapon_data.csv

"$board" --size 1280x720 >/dev/null 2>&1 &
pids+=($!)
game="$(wait_window Endfield)" || fail "the practice board did not open"

# A high-DPI screen: the window grows with its text, in physical pixels,
# whatever the environment asks of Qt; and the program takes no command line, so Qt's
# own options (here: draw nowhere) are ignored.
echo "Xft.dpi: 192" | xrdb -merge
QT_ENABLE_HIGHDPI_SCALING=1 "$veltrane" -platform offscreen >app.out 2>app.err &
app=$!
pids+=($app)
win="$(wait_window "$title")" || fail "the main window did not open at 200 %"
sleep 1
# Twice as large as at 100 % where the screen holds it, lower where it does
# not: 1080 wide and, on this 1080-pixel screen, 1016 high (room left for the
# frame). Qt's own scaling would have made it 1080 x 1760, past the screen.
[ "$(geometry "$win" Width:)x$(geometry "$win" Height:)" = "1080x1016" ] ||
  fail "main window at 200 % is $(geometry "$win" Width:)x$(geometry "$win" Height:), not 1080x1016"
kill "$app"
wait "$app" 2>/dev/null || true
echo "Xft.dpi: 96" | xrdb -merge

"$veltrane" >app.out 2>app.err &
app=$!
pids+=($app)
win="$(wait_window "$title")" || fail "the main window did not open"
sleep 1  # the window manager places the window after it is mapped
[ "$(geometry "$win" Width:)x$(geometry "$win" Height:)" = "540x880" ] || fail "main window is not 540x880"
x="$(geometry "$win" 'Absolute upper-left X')"
y="$(geometry "$win" 'Absolute upper-left Y')"

# "校准锁定键" (second row, second column of the calibration block), then a
# pick away from the guide picture.
xdotool mousemove $((x + 342)) $((y + 212)) click 1
sleep 1.5  # the point overlay opens
xdotool mousemove 1500 900 mousedown 1 mouseup 1
for _ in $(seq 20); do [ -f config.json ] && break; sleep 0.25; done
[ -f config.json ] || fail "the lock calibration saved nothing: $(cat app.err)"
# The lock is the pick relative to the game's client area, in physical pixels.
gx="$(geometry "$game" 'Absolute upper-left X')"
gy="$(geometry "$game" 'Absolute upper-left Y')"
tr -d ' \r\n' < config.json | grep -q "\"lock\":\[$((1500 - gx)),$((900 - gy))\]" ||
  fail "lock is not [$((1500 - gx)),$((900 - gy))]: $(cat config.json)"
tr -d ' \r\n' < config.json | grep -q '"roi":null' || fail "other members changed: $(cat config.json)"
kill "$app"

# A corrections file that is not valid JSON ends start-up through the box.
printf '{not json' > Jiucuo.json
"$veltrane" >app2.out 2>app2.err &
app=$!
pids+=($app)
box="$(wait_window '运行错误')" || fail "no 运行错误 box"
[ -z "$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null || true)" ] || fail "the main window stayed open"
grep -q 'Jiucuo.json' app2.err || fail "the report does not name the file: $(cat app2.err)"
xdotool windowactivate --sync "$box" key Return
for _ in $(seq 40); do kill -0 "$app" 2>/dev/null || break; sleep 0.25; done
if kill -0 "$app" 2>/dev/null; then fail "the program did not end after the box"; fi
echo "PASS"
