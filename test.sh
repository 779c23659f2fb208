#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
scripts/install_deps.sh
build="${QUELLMARK_BUILD_DIR:-$here/build}"
scripts/build.sh "$build" "$@"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "${QUELLMARK_TEST_JOBS:-4}" --timeout 600
