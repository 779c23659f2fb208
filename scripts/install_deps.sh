#!/usr/bin/env bash
# Installs the Debian packages the suite needs, when missing.
#   scripts/install_deps.sh             what building and running the programs needs, and what
#                                       the tests and CI add (./test.sh)
#   scripts/install_deps.sh --run       only what building and running the programs needs (./run.sh)
#   scripts/install_deps.sh --list      prints both lists together, one package a line; installs nothing
#   scripts/install_deps.sh --list-run  prints the first list alone
# For the tests it also generates the locales they run the exports under (cs_CZ.UTF-8 and
# en_US.UTF-8), when missing.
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
  # The exports are tested under a Czech and an English locale (generated below).
  locales
  # The fuzzer's clang and its libFuzzer and sanitizer runtimes: libclang-rt-dev follows the
  # release's default clang (clang pulls them in only as a recommendation).
  clang libclang-rt-dev
  python3
  dpkg-dev desktop-file-utils lintian
  # cpack's DEB generator runs file(1) to find the programs it hands to dpkg-shlibdeps;
  # named here so the package build does not rest on lintian happening to pull it in.
  file
)

# The locales the tests need, as locale-gen names them in /etc/locale.gen.
test_locales=("cs_CZ.UTF-8 UTF-8" "en_US.UTF-8 UTF-8")

with_locales=0
case "${1:-}" in
  --list) printf '%s\n' "${run_packages[@]}" "${test_packages[@]}"; exit 0 ;;
  --list-run) printf '%s\n' "${run_packages[@]}"; exit 0 ;;
  --run) packages=("${run_packages[@]}") ;;
  "") packages=("${run_packages[@]}" "${test_packages[@]}"); with_locales=1 ;;
  *) echo "usage: $0 [--run | --list | --list-run]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$with_locales" -eq 1 ]; then
  # "locale -a" lists cs_CZ.UTF-8 as cs_CZ.utf8.
  available="$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')"
  absent=()
  for entry in "${test_locales[@]}"; do
    name="${entry%% *}"
    short="$(printf '%s' "$name" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')"
    if ! printf '%s\n' "$available" | grep -qx "$short"; then
      absent+=("$entry")
    fi
  done
  if [ ${#absent[@]} -gt 0 ]; then
    echo "Generating locales: ${absent[*]%% *}"
    # Entered in /etc/locale.gen, so a later locale-gen keeps them.
    for entry in "${absent[@]}"; do
      if grep -qx "# *${entry}" /etc/locale.gen 2>/dev/null; then
        "${sudo_cmd[@]}" sed -i "s/^# *${entry}\$/${entry}/" /etc/locale.gen
      elif ! grep -qx "${entry}" /etc/locale.gen 2>/dev/null; then
        printf '%s\n' "$entry" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
      fi
    done
    "${sudo_cmd[@]}" locale-gen
  fi
fi
