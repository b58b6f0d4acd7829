#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Kelvra desktop on the default vault
# (or KELVRA_VAULT). Without a display the window runs under Xvfb and a screenshot
# of it is saved once it has landed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  printf '\n==> starting Kelvra\n'
  exec build/kelvra
fi
exec node scripts/headless-window.mjs
