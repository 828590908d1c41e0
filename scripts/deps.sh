#!/usr/bin/env bash
# Installs the Debian packages Tilora needs to build, run and test, when any is missing.
# Usage: scripts/deps.sh [run|test]
set -euo pipefail

run_packages=(cmake g++ pkg-config libsdl2-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libfreetype-dev libfontconfig-dev libx11-dev fonts-ipafont-gothic)
test_packages=(googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb openbox xdotool
  x11-apps x11-utils clang libclang-rt-14-dev llvm-14 valgrind imagemagick)

packages=("${run_packages[@]}")
if [ "${1:-run}" = test ]; then packages+=("${test_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
