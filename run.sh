#!/usr/bin/env bash
# Installs what is missing, builds, and starts the station on a demo installation with
# simulated meters. "./run.sh tallymere" starts the station on your own data folder;
# "./run.sh rowlook FILE" and "./run.sh corvelle" start the other programs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# A relative FILE names a file of the folder run.sh was started from, not of the project.
started_in="$PWD"
absolute() { case "$1" in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$started_in" "$1" ;; esac; }
cd "$here"
usage="usage: ./run.sh [demo|demo-empty|tallymere|corvelle [FILE]|rowlook [FILE]]"
what="${1:-demo}"
# Asked for something unknown: say so before anything is installed or built.
case "$what" in
  demo | demo-empty | tallymere | corvelle | rowlook) ;;
  -h | --help) echo "$usage"; exit 0 ;;
  *) echo "$usage" >&2; exit 1 ;;
esac
# Only what the programs need: the tests' packages (GoogleTest, clang, ...) come with ./test.sh.
scripts/install_deps.sh --run
# A folder of its own: sharing build/ with ./test.sh (Debug) would rebuild everything on
# every switch between the two. Only the programs and the simulator are built here.
build="${QUELLMARK_RUN_BUILD_DIR:-$here/build-run}"
QUELLMARK_BUILD_TYPE="${QUELLMARK_BUILD_TYPE:-RelWithDebInfo}" scripts/build.sh "$build" \
  -DQUELLMARK_TESTS=OFF -DQUELLMARK_BENCHES=OFF
bin="$build/bin"

case "$what" in
  demo)
    if [ -x "$bin/Tallymere" ] && [ -x tools/demo/run_demo.sh ]; then
      exec tools/demo/run_demo.sh "$bin"
    fi
    exec "$bin/Rowlook" "$bin/samples/sumview.csv"
    ;;
  demo-empty) exec tools/demo/run_demo.sh --empty "$bin" ;;
  tallymere) exec "$bin/Tallymere" ;;
  corvelle)
    shift
    if [ ! -x "$bin/Corvelle" ]; then
      echo "run.sh: the viewer Corvelle is not built in this version of the project ($bin/Corvelle is missing)" >&2
      exit 1
    fi
    if [ $# -gt 0 ]; then set -- "$(absolute "$1")"; fi
    exec "$bin/Corvelle" "$@" ;;
  rowlook)
    shift
    if [ $# -gt 0 ]; then set -- "$(absolute "$1")"; fi
    exec "$bin/Rowlook" "${@:-$bin/samples/sumview.csv}" ;;
esac
