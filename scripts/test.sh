#!/usr/bin/env bash
# Sets up what is missing, builds, then runs every test suite and ends with one
# "N passed, N failed, N skipped" line over all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec node scripts/run-suites.mjs
