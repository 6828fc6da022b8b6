#!/usr/bin/env bash
# The program's Windows process guards under Wine, with the probe program
# (process_guard_probe.cpp) in a folder of its own and a working folder apart,
# as when a user starts the program from Downloads:
#  - a DLL planted in the working folder is loaded by name without the guard
#    (so the test can see it) and not with it;
#  - ONNX Runtime loads beside the program as the OCR engine loads it, with
#    the search restricted and copies of the Visual C++ runtime's DLLs planted
#    in the working folder (Wine's System32 has the real ones);
#  - a crash (an access violation, a stack overflow, std::terminate) leaves a
#    minidump and a last log line in the working folder and a note, which the
#    next start turns into a message naming the dump, once.
#
#   tests/windows/process-guard-under-wine.sh PROBE.exe PLANTED.dll ONNXRUNTIME.dll
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  exec "$here/wine-session.sh" "$0" "$@"
fi
probe=$1 planted=$2 runtime=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/program" "$root/work"
cp "$probe" "$root/program/probe.exe"
cp "$planted" "$root/work/planted.dll"
cp "$runtime" "$root/program/onnxruntime.dll"
cd "$root/work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { wine "$root/program/probe.exe" "$@" 2>/dev/null | tr -d '\r'; }

[ "$(run load-planted)" = loaded ] || fail "without the guard the planted DLL was not loaded: the test cannot see the guard work"
[ "$(run load-planted --restricted)" = "not loaded" ] || fail "the planted DLL in the working folder was loaded"
cp "$planted" msvcp140.dll
cp "$planted" msvcp140_atomic_wait.dll
loaded=$(run load-runtime "$(winepath -w "$root/program/onnxruntime.dll")")
[[ $loaded == "ONNX Runtime "* ]] || fail "ONNX Runtime did not load with the DLL search restricted: $loaded"
rm msvcp140.dll msvcp140_atomic_wait.dll

# code in the log, exit status (the code's low byte)
for crash in "crash-access 0xC0000005 5" "crash-stack 0xC00000FD 253" "crash-terminate 0xE0000003 3"; do
  read -r mode code status <<<"$crash"
  rm -f veltrane-crash*
  set +e
  run "$mode" >/dev/null
  actual=${PIPESTATUS[0]}
  set -e
  dumps=(veltrane-crash-*.dmp)
  if [ ! -f "${dumps[0]}" ]; then
    fail "$mode: no minidump in the working folder"
    continue
  fi
  [ "$(head -c 4 "${dumps[0]}")" = MDMP ] || fail "$mode: ${dumps[0]} is not a minidump"
  grep -q "error crash: exception $code, minidump .*${dumps[0]}" veltrane.log || fail "$mode: no crash line in veltrane.log"
  [ "$actual" = "$status" ] || fail "$mode: ended with status $actual, not $status"
  grep -q "${dumps[0]}" veltrane-crash.txt || fail "$mode: the note does not name the dump"
  notice=$(run notice)
  grep -q "${dumps[0]}" <<<"$notice" || fail "$mode: the next start's notice does not name the dump: $notice"
  [ ! -e veltrane-crash.txt ] || fail "$mode: the note is still there after the notice"
  [ "$(run notice)" = none ] || fail "$mode: the notice came twice"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "process guards under Wine: all passed"
