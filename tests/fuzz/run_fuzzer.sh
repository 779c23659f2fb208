#!/usr/bin/env bash
# Builds the DecodeFrame fuzzer (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it for a bounded time on a seed corpus made from the project's test telegrams.
# Usage: run_fuzzer.sh SOURCE_DIR BUILD_DIR [SECONDS]   (default 60 s)
# The telegrams come from $MBUS_FRAMES_DIR, else SOURCE_DIR/tests/data/telegrams.
# Exit status 0 when the fuzzer found nothing.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 SOURCE_DIR BUILD_DIR [SECONDS]" >&2
  exit 2
fi
src="$(cd "$1" && pwd)"
build="$2"
seconds="${3:-60}"
frames="${MBUS_FRAMES_DIR:-$src/tests/data/telegrams}"

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUELLMARK_FUZZ=ON -DQUELLMARK_SANITIZE=ON -DQUELLMARK_TESTS=ON -DQUELLMARK_WERROR=ON \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link"
ninja -C "$build" decode_frame_fuzzer

# Seeds: every telegram of the collection as raw bytes (the .hex files hold two hex digits
# per byte; a file that is not such a list is left out).
seeds="$build/fuzz-seeds"
corpus="$build/fuzz-corpus"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus"
count=0
for f in "$frames"/*/*.hex "$frames"/*.hex; do
  [ -f "$f" ] || continue
  tokens="$(tr -s ' \t\r\n' '\n' < "$f" | sed '/^$/d')"
  if printf '%s\n' "$tokens" | grep -qvE '^[0-9A-Fa-f]{2}$'; then
    continue
  fi
  name="$(basename "$(dirname "$f")")-$(basename "${f%.hex}")"
  printf '%b' "$(printf '%s\n' "$tokens" | sed 's/^/\\x/' | tr -d '\n')" > "$seeds/$name"
  count=$((count + 1))
done
echo "fuzzer seeds: $count telegrams from $frames"

# Leaks of the system libraries Qt loads are not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$src/tests/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$build/bin/decode_frame_fuzzer" -max_total_time="$seconds" -max_len=1032 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/" "$corpus" "$seeds"
