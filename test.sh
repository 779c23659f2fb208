#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
scripts/install_deps.sh
build="${QUELLMARK_BUILD_DIR:-$here/build}"
# Warnings are errors here and in CI, so none creeps back in; QUELLMARK_WERROR=OFF ./test.sh
# builds with warnings only (a newer compiler may warn about things this one does not).
scripts/build.sh "$build" "-DQUELLMARK_WERROR=${QUELLMARK_WERROR:-ON}" "$@"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "${QUELLMARK_TEST_JOBS:-4}" --timeout 600
