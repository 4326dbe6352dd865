#!/usr/bin/env bash
# Installs everything Grivo needs to build and test on Debian 12 (run as root).
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
    build-essential cmake ninja-build pkg-config ccache git ca-certificates \
    juce-modules-source libflac-dev libogg-dev libvorbis-dev libpng-dev libjpeg-dev zlib1g-dev \
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libasound2-dev \
    libfreetype-dev libfontconfig-dev fonts-dejavu-core \
    libqrcodegencpp-dev libgtest-dev libbenchmark-dev libfftw3-dev \
    clang libclang-rt-14-dev \
    xvfb xauth x11-utils libxtst6 iproute2 zbar-tools
