#!/usr/bin/env bash
# Installs what is needed, builds the client and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
app="${KAVO_BUILD_DIR:-$root/build}/KAVO IRC.app/Contents/MacOS/KAVO IRC"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1440x900x24" "$app" "$@"
fi
exec "$app" "$@"
