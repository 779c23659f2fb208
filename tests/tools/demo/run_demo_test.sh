#!/usr/bin/env bash
# Starting the demo a second time leaves the running demo alone: the second start says that
# the demo is running and where its data folder is, changes nothing in that folder, and the
# first demo's simulator keeps its pseudo-terminal.
#   run_demo_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src="$1"
bin="$2"
home="$(mktemp -d)"
first=""
cleanup() {
    if [[ -n "$first" ]]; then
        # The first demo runs in a process group of its own: the script, its simulator and
        # its station end together.
        kill -TERM -- "-$first" 2>/dev/null || true
        wait "$first" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export QUELLMARK_DEMO_HOME="$home"
export QT_QPA_PLATFORM=offscreen
data="$home/Quellmark"
lock="$data/Tallymere2018.0.lock"

setsid "$src/tools/demo/run_demo.sh" "$bin" >"$home/first.out" 2>&1 &
first=$!

# The station holds its lock once it runs.
held=0
for _ in $(seq 1 300); do
    if [[ -e "$lock" ]]; then
        rc=0
        flock -n -E 75 "$lock" true 2>/dev/null || rc=$?
        if [[ $rc == 75 ]]; then held=1; break; fi
    fi
    kill -0 "$first" 2>/dev/null || fail "the first demo ended: $(cat "$home/first.out")"
    sleep 0.1
done
[[ $held == 1 ]] || fail "the station of the first demo never took its lock"

pty="$(sed -n 's/^Demo meters on \([^ ]*\) .*/\1/p' "$home/first.out")"
[[ -n "$pty" && -e "$pty" ]] || fail "no pseudo-terminal of the first demo: $(cat "$home/first.out")"
settings_before="$(cat "$data/Tallymere.ini")"
grep -qx "1=$pty" "$data/Tallymere.ini" || fail "COM1 is not the first demo's pseudo-terminal"
logs_before="$(ls "$home"/meter-simulator-*.log)"

rc=0
second="$("$src/tools/demo/run_demo.sh" "$bin" 2>&1)" || rc=$?
[[ $rc == 0 ]] || fail "the second start ended with $rc: $second"
[[ "$second" == "The demo is already running; its data folder is $data" ]] || fail "the second start said: $second"

[[ "$(cat "$data/Tallymere.ini")" == "$settings_before" ]] || fail "the second start changed Tallymere.ini"
[[ "$(ls "$home"/meter-simulator-*.log)" == "$logs_before" ]] || fail "the second start touched the simulator logs"
[[ -e "$pty" ]] || fail "the first demo's pseudo-terminal is gone"
kill -0 "$first" 2>/dev/null || fail "the first demo ended"
echo "PASS"
