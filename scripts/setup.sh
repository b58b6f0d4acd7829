#!/usr/bin/env bash
# Brings a fresh Debian 12 machine (root, Node.js 20 and npm present) to a built Kelvra:
# the Debian packages the build and the tests need, the npm dev tools from the lockfile,
# and the CMake build. Each step is skipped when it is already done, so a second run
# takes seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n==> %s\n' "$*"; }
current_step="start"
trap 'echo "setup failed during: $current_step" >&2' ERR

PACKAGES=(
  g++ cmake make pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev librsvg2-common
  libgtest-dev libgmock-dev libbenchmark-dev
  webkit2gtk-driver xvfb xauth libx11-dev libxtst-dev
  chromium fonts-dejavu-core
  procps
  redis-server
  gnome-keyring libsecret-tools dbus
  dpkg-dev file lintian x11-utils
)

missing_packages() {
  local pkg
  for pkg in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
  done
}

current_step="Debian packages"
mapfile -t missing < <(missing_packages)
if [ "${#missing[@]}" -gt 0 ]; then
  step "installing Debian packages: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "these Debian packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
else
  step "Debian packages: all present"
fi

current_step="npm packages"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  step "installing npm packages (npm ci)"
  npm ci --no-audit --no-fund
else
  step "npm packages: up to date"
fi

current_step="CMake configure"
if [ ! -f build/CMakeCache.txt ]; then
  step "configuring the build (cmake)"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
fi

current_step="build"
step "building (cmake --build)"
cmake --build build -j "$(nproc)"
