#!/usr/bin/env bash
# Every host test on a machine where the Debian package is installed, as for a user who also ran the run
# command: the package's Grivo.lv2 and Grivo.vst3 in /usr/lib, the build's in ~/.lv2 of the tests'
# temporary home. Installs the package the build made, runs the host test program and removes the
# package again, whatever happens. Where the package is installed already it is the user's: the tests
# run beside it and it stays. Skipped (77) where the package cannot be installed: not root, or no apt.
# Usage: BesidePackage.sh PACKAGE.deb HOST_TEST_BINARY
set -euo pipefail

deb=$1
host_test=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

installed() { dpkg-query -W -f='${Status}' grivo 2>/dev/null | grep -q "install ok installed"; }

if installed; then
    echo "== the package grivo is installed already: the host tests run beside it and it stays"
else
    [ "$(id -u)" -eq 0 ] || skip "installing the package needs root"
    command -v apt-get >/dev/null || skip "no apt-get"
    [ -f "$deb" ] || fail "$deb is missing: build it with 'cmake --build <dir> --target package'"
    echo "== installing $deb"
    trap 'echo "== removing the package"; dpkg --purge grivo >/dev/null' EXIT
    apt-get install -y -q --no-install-recommends "$(realpath "$deb")" >/dev/null
    installed || fail "the package did not install"
fi
[ -f /usr/lib/lv2/Grivo.lv2/libGrivo.so ] && [ -d /usr/lib/vst3/Grivo.vst3 ] ||
    fail "the package's plug-ins are not in /usr/lib/lv2 and /usr/lib/vst3"

echo "== the host tests beside it"
"$host_test"
