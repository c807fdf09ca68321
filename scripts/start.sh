#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it (inside a virtual
# display when no display is available).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/host/zelto-pennet
else
  exec xvfb-run -a -s "-screen 0 1600x1000x24" build/host/zelto-pennet
fi
