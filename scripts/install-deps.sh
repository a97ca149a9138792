#!/usr/bin/env bash
# Installs the Debian 12 packages the client needs: `install-deps.sh` for
# building and running it, `install-deps.sh --tests` for its tests as well.
#
# The test peers (ngircd, dante, microsocks, irssi) are started by the tests
# themselves, on free loopback ports. Some of their packages ship a system
# service (ngircd's default one listens on port 6667 on every interface), so
# the packages installed here are kept from starting anything while they
# install, and any service they enabled is disabled again afterwards.
set -euo pipefail

RUN_PACKAGES=(
    # toolchain
    g++ cmake ninja-build pkg-config git ca-certificates
    # Qt 6.4
    qt6-base-dev qt6-multimedia-dev qt6-svg-dev libqt6svg6 libgl-dev
    # the text document's private header: a block's layout is freed through it;
    # and the FreeType font engine's, whose headers include FreeType's
    qt6-base-private-dev libfreetype-dev
    # ICU's headers: where a character ends is ICU's answer (Qt Core loads the
    # same library)
    libicu-dev
    # running headless, and fonts, without which text in these scripts shows as
    # boxes: DejaVu for Latin, Greek, Cyrillic, Arabic and Hebrew; Noto Core
    # for Thai, Devanagari and the other alphabets of South and South-East
    # Asia; Noto CJK for Chinese, Japanese and Korean; Noto Color Emoji
    xvfb xauth fonts-dejavu-core fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
    # installing updates: the archive is unpacked with tar, through bzip2
    tar bzip2
)
TEST_PACKAGES=(
    # driving the real windows in tests: a window manager and input
    openbox xdotool dbus-daemon
    # real peers for the tests, and what they need
    ngircd microsocks dante-server irssi tmux openssl curl bzip2 tar
    # the fuzzer
    clang libclang-rt-14-dev
)
packages=("${RUN_PACKAGES[@]}")
tests=0
case "${1:-}" in
--tests) tests=1; packages+=("${TEST_PACKAGES[@]}") ;;
"") ;;
*) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# invoke-rc.d and deb-systemd-invoke ask policy-rc.d whether a package may
# start its service; 101 says no. A policy the machine already has is left
# alone (it decides as it always did).
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
fi
remove_policy() { if [ "$own_policy" = 1 ]; then $SUDO rm -f "$policy"; fi; }
trap remove_policy EXIT

$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

# Only the services of packages installed just now are disabled: a server the
# machine's owner had installed before keeps its settings.
if [ "$tests" = 1 ]; then
    for p in "${missing[@]}"; do
        case "$p" in
        ngircd) svc=ngircd ;;
        dante-server) svc=danted ;;
        *) continue ;;
        esac
        # systemctl disables offline too (no running systemd needed); where
        # there is none, the links the package's scripts made are removed.
        if command -v systemctl >/dev/null; then
            $SUDO systemctl disable "$svc.service" >/dev/null 2>&1 || true
            if [ -d /run/systemd/system ]; then $SUDO systemctl stop "$svc.service" >/dev/null 2>&1 || true; fi
        fi
        $SUDO find /etc/systemd/system -name "$svc.service" -type l -delete 2>/dev/null || true
        if command -v update-rc.d >/dev/null && [ -e "/etc/init.d/$svc" ]; then
            $SUDO update-rc.d "$svc" disable >/dev/null 2>&1 || true
        fi
    done
fi
