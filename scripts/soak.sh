#!/bin/sh
# The differential soak for longer: scripts/soak.sh [MINUTES] [BUILD_DIR],
# as many runs at once as there are cores (ZARVEL_SOAK_JOBS says otherwise).
set -eu
minutes=${1:-30}
build=${2:-build}
cd "$(dirname "$0")/.."
cmake --build "$build" --target soak_tests -j"$(nproc)" >/dev/null
ZARVEL_SOAK_SECONDS=$((minutes * 60)) exec "$build/tests/soak_tests"
