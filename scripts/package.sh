#!/usr/bin/env bash
# Builds the Debian package in Release: scripts/package.sh [BUILD_DIR]
# (default build-package/). Prints the path of quellmark_<version>_amd64.deb on standard
# output, the build's progress on standard error.
# Install it with: sudo apt-get install ./quellmark_<version>_amd64.deb
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-package}"
# dpkg-shlibdeps (for the dependencies) and dpkg-buildflags come with dpkg-dev, which
# ./test.sh installs and ./run.sh does not; cpack's DEB generator also runs file(1).
for tool in dpkg-buildflags dpkg-shlibdeps cpack file; do
  if ! command -v "$tool" >/dev/null; then
    echo "package.sh: $tool is missing; install dpkg-dev, cmake and file (scripts/install_deps.sh does)" >&2
    exit 1
  fi
done
# Debian's hardening flags (fortify, stack protector, relro, bindnow), as a Debian build of
# the package would use them.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
QUELLMARK_BUILD_TYPE=Release "$here/scripts/build.sh" "$build" \
  -DQUELLMARK_TESTS=OFF -DQUELLMARK_BENCHES=OFF -DCMAKE_INSTALL_PREFIX=/usr >&2
(cd "$build" && cpack -G DEB >&2)
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
deb="$build/quellmark_${version}_amd64.deb"
if [[ ! -f "$deb" ]]; then
  echo "package.sh: cpack made no $deb" >&2
  exit 1
fi
echo "$deb"
