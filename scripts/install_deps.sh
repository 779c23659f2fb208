#!/usr/bin/env bash
# Installs the Debian packages the suite needs, when missing.
#   scripts/install_deps.sh             what building and running the programs needs, and what
#                                       the tests and CI add (./test.sh)
#   scripts/install_deps.sh --run       only what building and running the programs needs (./run.sh)
#   scripts/install_deps.sh --list      prints both lists together, one package a line; installs nothing
#   scripts/install_deps.sh --list-run  prints the first list alone
set -euo pipefail

# Building and running Tallymere, Corvelle, Rowlook and meter-simulator.
run_packages=(
  cmake ninja-build g++ pkgconf
  qt6-base-dev qt6-charts-dev qt6-serialport-dev libgl-dev
  libqt6opengl6-dev
  libgsf-1-dev libxlsxwriter-dev
  7zip fonts-dejavu-core
  # Qt's own texts (file dialogs, message boxes) in Czech.
  qt6-translations-l10n
)
# The tests, the sanitizer and fuzzer builds, and CI's checks (package, desktop entries).
test_packages=(
  libgtest-dev libfreexl-dev poppler-utils zlib1g-dev
  clang libclang-rt-14-dev
  python3
  dpkg-dev desktop-file-utils lintian
  # cpack's DEB generator runs file(1) to find the programs it hands to dpkg-shlibdeps;
  # named here so the package build does not rest on lintian happening to pull it in.
  file
)

case "${1:-}" in
  --list) printf '%s\n' "${run_packages[@]}" "${test_packages[@]}"; exit 0 ;;
  --list-run) printf '%s\n' "${run_packages[@]}"; exit 0 ;;
  --run) packages=("${run_packages[@]}") ;;
  "") packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [--run | --list | --list-run]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
