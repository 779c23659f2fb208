#!/usr/bin/env bash
# Installs what is missing, builds, and starts the station on a demo installation with
# simulated meters. "./run.sh tallymere" starts the station on your own data folder;
# "./run.sh rowlook FILE" and "./run.sh corvelle" start the other programs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
scripts/install_deps.sh
build="${QUELLMARK_BUILD_DIR:-$here/build}"
QUELLMARK_BUILD_TYPE="${QUELLMARK_BUILD_TYPE:-RelWithDebInfo}" scripts/build.sh "$build"
bin="$build/bin"

what="${1:-demo}"
case "$what" in
  demo)
    if [ -x "$bin/Tallymere" ] && [ -x tools/demo/run_demo.sh ]; then
      exec tools/demo/run_demo.sh "$bin"
    fi
    exec "$bin/Rowlook" "$bin/samples/sumview.csv"
    ;;
  demo-empty) exec tools/demo/run_demo.sh --empty "$bin" ;;
  tallymere) exec "$bin/Tallymere" ;;
  corvelle) shift; exec "$bin/Corvelle" "$@" ;;
  rowlook) shift; exec "$bin/Rowlook" "${@:-$bin/samples/sumview.csv}" ;;
  *) echo "usage: ./run.sh [demo|demo-empty|tallymere|corvelle [FILE]|rowlook [FILE]]" >&2; exit 1 ;;
esac
