#!/usr/bin/env bash
# Builds the Debian package and checks it without installing it: unpacked into a scratch
# folder (dpkg -x, no change to the system), every program runs from the unpacked bin/ and
# finds the files it reads in share/quellmark beside it.
#   scripts/check_package.sh [BUILD_DIR]     (default build-package/)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
deb="$("$here/scripts/package.sh" "${1:-$here/build-package}" | tail -n 1)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
dpkg -x "$deb" "$root"
bin="$root/usr/bin"
share="$root/usr/share/quellmark"
failures=0
fail() { echo "check_package: $*" >&2; failures=$((failures + 1)); }

version="$(dpkg-deb -f "$deb" Version)"
for program in Tallymere Corvelle Rowlook meter-simulator; do
  got="$("$bin/$program" --version 2>&1)" || fail "$program --version ended with an error: $got"
  [[ "$got" == "$program $version" ]] || fail "$program --version printed \"$got\", not \"$program $version\""
  [[ -f "$root/usr/share/man/man1/$program.1.gz" ]] || fail "no manual page for $program"
done

# The program folder of an installed program: bin/ holds no language/, so the programs look
# in ../share/quellmark.
[[ ! -e "$bin/language" ]] || fail "bin/ holds language/: the programs would look there"
for file in language/messages.ini language/messages_cz.txt language/messages_uk.txt language/messages_en.txt \
            MBusdef.ini MBusdef_cz.ini samples/sumview.csv \
            demo/Tallymere.ini demo/demo-scenario.txt demo/heat-meter-flat-1.mbvaltempl \
            demo/heat-meter-flat-3.mbvaltempl demo/water-meter-cellar.mbvaltempl; do
  [[ -f "$bin/../share/quellmark/$file" ]] || fail "$file is missing from share/quellmark"
done
# Every telegram the demo scenario names is beside it.
while read -r _ telegram; do
  [[ -f "$share/demo/$telegram" ]] || fail "the demo scenario's telegram $telegram is missing"
done < <(grep -E '^[[:space:]]*telegram[[:space:]]' "$share/demo/demo-scenario.txt")

# The viewers open the installed sample and end on their own, headless, on a scratch data folder.
for program in Corvelle Rowlook; do
  home="$scratch/home-$program"
  mkdir -p "$home" "$scratch/runtime"
  chmod 700 "$scratch/runtime"
  if ! QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$home" XDG_RUNTIME_DIR="$scratch/runtime" \
       timeout 60 "$bin/$program" --exit-after-open "$share/samples/sumview.csv"; then
    fail "the unpacked $program could not open the unpacked sample"
  fi
done

# The demo as the manual page of Tallymere starts it (EXAMPLES), from the unpacked files:
# the simulated meters behind a fixed link, the demo's settings with COM1 on that link, and
# the station, which writes the meters' readings into the demo's sumview.csv.
tallymere_page="$(zcat "$root/usr/share/man/man1/Tallymere.1.gz")"
for step in 'meter\-simulator \-\-link ~/.local/share/quellmark\-demo/meters' \
            '/usr/share/quellmark/demo/demo\-scenario.txt' 's|^1=@\&PTY@|1=$HOME/.local/share/quellmark\-demo/meters|' \
            'XDG_DATA_HOME=~/.local/share/quellmark\-demo Tallymere'; do
  [[ "$tallymere_page" == *"$step"* ]] || fail "the manual page of Tallymere no longer shows: $step"
done
demo="$scratch/home-demo/.local/share/quellmark-demo"
mkdir -p "$demo/Quellmark"
"$bin/meter-simulator" --link "$demo/meters" "$share/demo/demo-scenario.txt" >"$scratch/demo-meters.log" 2>&1 &
simulator=$!
trap 'kill "$simulator" "${station:-}" 2>/dev/null || true; rm -rf "$scratch"' EXIT
sed "s|^1=@PTY@|1=$demo/meters|" "$share/demo/Tallymere.ini" >"$demo/Quellmark/Tallymere.ini"
for _ in $(seq 1 100); do [[ -e "$demo/meters" ]] && break; sleep 0.1; done
QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$demo" XDG_RUNTIME_DIR="$scratch/runtime" "$bin/Tallymere" \
  >"$scratch/demo-station.log" 2>&1 &
station=$!
read_lines=0
for _ in $(seq 1 600); do
  if [[ -f "$demo/Quellmark/sumview.csv" ]]; then
    read_lines="$(wc -l <"$demo/Quellmark/sumview.csv")"
    [[ $read_lines -ge 3 ]] && break
  fi
  kill -0 "$station" 2>/dev/null || break
  sleep 0.1
done
kill "$station" "$simulator" 2>/dev/null || true
wait "$station" 2>/dev/null || true
wait "$simulator" 2>/dev/null || true
if [[ $read_lines -lt 3 ]]; then
  fail "the installed demo wrote $read_lines reading(s) in 60 s: $(cat "$scratch/demo-station.log" "$scratch/demo-meters.log")"
fi

for entry in "$root"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "$(basename "$entry") does not validate"
  exec_program="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
  icon="$(sed -n 's/^Icon=//p' "$entry")"
  [[ -x "$bin/$exec_program" ]] || fail "$(basename "$entry") starts $exec_program, which is not in bin/"
  [[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ]] || fail "$(basename "$entry") has no icon $icon.svg"
done

# lintian reports warnings without failing; an error fails.
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" || fail "lintian reports an error"
fi

if [[ $failures -gt 0 ]]; then
  echo "check_package: $failures problem(s) in $deb" >&2
  exit 1
fi
echo "check_package: $deb installs its programs and the files they read"
