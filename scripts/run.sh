#!/usr/bin/env bash
# Installs what building and running the client needs, builds the client
# alone and starts it (under xvfb-run when there is no display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" kavoirc
app="${KAVO_BUILD_DIR:-$root/build}/KAVO IRC.app/Contents/MacOS/KAVO IRC"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1440x900x24" "$app" "$@"
fi
exec "$app" "$@"
