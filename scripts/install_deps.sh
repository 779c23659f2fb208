#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, test and run, when missing.
# "scripts/install_deps.sh --list" prints the list, one package a line, and installs nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkgconf
  qt6-base-dev qt6-charts-dev qt6-serialport-dev libgl-dev
  libqt6opengl6-dev
  libgsf-1-dev libxlsxwriter-dev libfreexl-dev
  libgtest-dev
  7zip fonts-dejavu-core poppler-utils
  clang libclang-rt-14-dev
  python3
)

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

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
