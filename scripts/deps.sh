#!/usr/bin/env bash
# Installs everything Grivo needs to build and test on Debian 12 (run as root).
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to allow real-time scheduling; the standalone's test runs its server without it.
echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections
apt-get update
# GNU parallel: the tests of grivo-analyze run its catalogue recipe, a list split over parallel's job slots.
apt-get install -y --no-install-recommends \
    build-essential cmake ninja-build pkg-config ccache git ca-certificates \
    juce-modules-source libflac-dev libogg-dev libvorbis-dev libpng-dev libjpeg-dev zlib1g-dev \
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libasound2-dev \
    libfreetype-dev libfontconfig-dev fonts-dejavu-core \
    libqrcodegencpp-dev libgtest-dev libbenchmark-dev libfftw3-dev \
    clang libclang-rt-14-dev \
    xvfb xauth x11-utils libxtst6 iproute2 chromium zbar-tools \
    jackd2 libjack-jackd2-dev lilv-utils \
    file lintian desktop-file-utils man-db \
    parallel

# The remote display's page is tested in that chromium, driven from Node by npm's playwright-core
# (tests/web). Node comes with these machines; Debian's is installed only where it is missing.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    apt-get install -y --no-install-recommends nodejs npm
fi
