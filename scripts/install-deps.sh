#!/usr/bin/env bash
# Installs every Debian 12 package the client, its build and its tests need.
# Used by both scripts/run.sh and scripts/test.sh.
set -euo pipefail

PACKAGES=(
    # toolchain
    g++ cmake ninja-build pkg-config git ca-certificates
    # Qt 6.4
    qt6-base-dev qt6-multimedia-dev qt6-svg-dev libqt6svg6 libgl-dev
    # running headless and fonts
    xvfb xauth fonts-dejavu-core
    # driving the real windows in tests: a window manager and input
    openbox xdotool
    # real peers for the tests
    ngircd microsocks dante-server irssi tmux openssl curl bzip2 tar dbus-daemon
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
