#!/usr/bin/env bash
# The demo: simulated meters on a pseudo-terminal and Tallymere reading them every minute,
# on a data folder of its own (never the user's real one).
#
#   tools/demo/run_demo.sh [--empty] <build-bin-dir>
#
# The data folder is $QUELLMARK_DEMO_HOME/Quellmark (default ~/.local/share/quellmark-demo).
# Its "Tallymere.ini" is made from data/demo/Tallymere.ini on the first run; later runs keep
# it (and what was changed in it) and only point COM1 at the new pseudo-terminal.
# With --empty the installation starts with nothing configured (default data folder
# ~/.local/share/quellmark-demo-empty), to be set up in the station's dialogs.
# A demo already running on the data folder is left alone: the script says so and ends.
set -euo pipefail

empty=0
if [[ "${1:-}" == "--empty" ]]; then
    empty=1
    shift
fi
if [[ $# -lt 1 || ! -d "$1" ]]; then
    echo "usage: $0 [--empty] <build-bin-dir>" >&2
    exit 2
fi
bin_dir="$(cd "$1" && pwd)"
if [[ $empty == 1 ]]; then
    demo_home="${QUELLMARK_DEMO_HOME:-$HOME/.local/share/quellmark-demo-empty}"
else
    demo_home="${QUELLMARK_DEMO_HOME:-$HOME/.local/share/quellmark-demo}"
fi
data_dir="$demo_home/Quellmark"

# The station holds this lock for its whole run. While it does, nothing here may change:
# a new pseudo-terminal written into its settings would cut the running station off from
# its meters. flock(1) exits 75 (-E) only when the lock is taken.
lock="$data_dir/Tallymere2018.0.lock"
if [[ -e "$lock" ]]; then
    held=0
    flock -n -E 75 "$lock" true 2>/dev/null || held=$?
    if [[ $held == 75 ]]; then
        echo "The demo is already running; its data folder is $data_dir"
        # A later start of the station only brings the running one's window to the front.
        if [[ -x "$bin_dir/Tallymere" ]]; then
            XDG_DATA_HOME="$demo_home" "$bin_dir/Tallymere" 2>/dev/null || true
        fi
        exit 0
    fi
fi

station="$bin_dir/Tallymere"
simulator="$bin_dir/meter-simulator"
demo_data="$bin_dir/demo"
for needed in "$station" "$simulator"; do
    if [[ ! -x "$needed" ]]; then
        echo "run_demo.sh: $needed is missing; build the project first" >&2
        exit 1
    fi
done
if [[ ! -f "$demo_data/Tallymere.ini" || ! -f "$demo_data/demo-scenario.txt" ]]; then
    echo "run_demo.sh: the demo files are missing in $demo_data; build the project first" >&2
    exit 1
fi

mkdir -p "$data_dir"
# Each simulator writes a log of its own; those of demos that have ended are removed.
for old_log in "$demo_home"/meter-simulator-*.log; do
    [[ -e "$old_log" ]] || continue
    old_pid="${old_log##*-}"
    old_pid="${old_pid%.log}"
    [[ "$old_pid" =~ ^[0-9]+$ ]] && kill -0 "$old_pid" 2>/dev/null && continue
    rm -f "$old_log"
done
sim_log="$demo_home/meter-simulator-$$.log"

"$simulator" "$demo_data/demo-scenario.txt" >"$sim_log" 2>&1 &
sim_pid=$!
stop_simulator() {
    if kill -0 "$sim_pid" 2>/dev/null; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
}
trap stop_simulator EXIT
trap 'exit 130' INT TERM

# The simulator prints the pseudo-terminal's path as its first line.
pty=""
for _ in $(seq 1 100); do
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "run_demo.sh: the meter simulator did not start:" >&2
        cat "$sim_log" >&2
        exit 1
    fi
    pty="$(head -n 1 "$sim_log" 2>/dev/null || true)"
    [[ "$pty" == /dev/* ]] && break
    pty=""
    sleep 0.1
done
if [[ -z "$pty" ]]; then
    echo "run_demo.sh: no pseudo-terminal from the meter simulator (see $sim_log)" >&2
    exit 1
fi

settings="$data_dir/Tallymere.ini"
if [[ $empty == 1 ]]; then
    # The value templates of the demo meters where "Load from template" opens its file
    # dialog: the data folder. Copies the user changed are kept.
    for template in "$demo_data"/*.mbvaltempl; do
        [[ -e "$template" ]] || continue
        [[ -e "$data_dir/$(basename "$template")" ]] || cp "$template" "$data_dir/"
    done
fi
if [[ ! -f "$settings" ]]; then
    if [[ $empty == 1 ]]; then
        # The port of COM1 is added below; everything else comes from the dialogs. No
        # language: the station speaks the locale's, as on a fresh installation.
        : >"$settings"
    else
        cp "$demo_data/Tallymere.ini" "$settings"
    fi
fi
# Key 1 of section [Ports] names the device of COM1; every other line stays as it is.
new_settings="$(mktemp "$data_dir/.Tallymere.ini.XXXXXX")"
awk -v pty="$pty" '
    BEGIN { done = 0 }
    /^[[:space:]]*\[/ {
        if (in_ports && !done) { print "1=" pty; done = 1 }
        in_ports = (tolower($0) ~ /^[[:space:]]*\[ports\][[:space:]]*$/)
        print
        next
    }
    in_ports && /^[[:space:]]*1[[:space:]]*=/ {
        if (!done) { print "1=" pty; done = 1 }
        next
    }
    { print }
    END {
        if (!done) {
            if (!in_ports) print "\n[Ports]"
            print "1=" pty
        }
    }
' "$settings" >"$new_settings"
mv "$new_settings" "$settings"

echo "Demo meters on $pty (log: $sim_log)"
echo "Station data folder: $data_dir"
XDG_DATA_HOME="$demo_home" "$station"
