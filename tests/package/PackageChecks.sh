#!/usr/bin/env bash
# Checks the Debian package the build made, without installing it: lintian finds no error, it holds
# what a user expects where hosts, menus and man look for it, and what it holds runs: grivo-analyze
# from its usr/bin, and its VST3 and LV2 bundles loaded by the host test's loaders.
# Usage: PackageChecks.sh PACKAGE.deb HOST_TEST_BINARY
set -euo pipefail

deb=$1
host_test=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$deb" ] || fail "$deb is missing: build it with 'cmake --build <dir> --target package'"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== lintian"
lintian --fail-on error --suppress-tags hardening-no-bindnow,hardening-no-fortify-functions "$deb" ||
    fail "lintian reports errors"

echo "== contents"
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in \
    ./usr/lib/vst3/Grivo.vst3/Contents/x86_64-linux/Grivo.so \
    ./usr/lib/lv2/Grivo.lv2/libGrivo.so \
    ./usr/lib/lv2/Grivo.lv2/manifest.ttl \
    ./usr/bin/grivo \
    ./usr/bin/grivo-analyze \
    ./usr/share/applications/grivo.desktop \
    ./usr/share/icons/hicolor/scalable/apps/grivo.svg \
    ./usr/share/man/man1/grivo-analyze.1.gz \
    ./usr/share/man/man1/grivo.1.gz \
    ./usr/share/doc/grivo/copyright \
    ./usr/share/doc/grivo/README.Debian; do
    grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
depends=$(dpkg-deb --field "$deb" Depends)
grep -q 'libc6' <<<"$depends" || fail "no dependencies were computed from the binaries: '$depends'"
recommends=$(dpkg-deb --field "$deb" Recommends)
grep -q 'zenity | kdialog' <<<"$recommends" || fail "the desktop's file dialogs are not recommended: '$recommends'"

dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root

echo "== desktop entry"
desktop-file-validate "$root/usr/share/applications/grivo.desktop"

echo "== manual pages"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
done

# The page of grivo-analyze is made from its --help: every option and exit status --help names is on it.
page=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -E UTF-8 -l -Tutf8 "$root/usr/share/man/man1/grivo-analyze.1.gz" 2>/dev/null |
    col -bx)
help=$(HOME=$scratch "$root/usr/bin/grivo-analyze" --help)
for option in $(grep -oE '^ +--[a-z]+' <<<"$help" | sort -u); do
    grep -q -- "$option" <<<"$page" || fail "the manual page of grivo-analyze lacks $option"
done
for section in OPTIONS OUTPUT TIMELINE AGAINST EXAMPLES "EXIT STATUS"; do
    grep -q "^$section" <<<"$page" || fail "the manual page of grivo-analyze lacks its $section section"
done

echo "== grivo-analyze from the package"
export HOME=$scratch/home
mkdir -p "$HOME"
line=$("$root/usr/bin/grivo-analyze" --demo)
echo "$line"
python3 - "$line" <<'PY'
import json, sys
report = json.loads(sys.argv[1])
assert report["file"] == "demo", report["file"]
assert report["channels"] == 2 and report["sampleRate"] == 48000, report
assert -40 < report["integratedLufs"] < 0, report["integratedLufs"]
assert report["truncated"] is False
PY

echo "== the packaged plug-ins in a host"
GRIVO_VST3_BUNDLE="$root/usr/lib/vst3/Grivo.vst3" GRIVO_LV2_BUNDLE="$root/usr/lib/lv2/Grivo.lv2" "$host_test" \
    --gtest_filter='*Host.IdentifiesAsGrivo*:*Host.OutputEqualsInputBitForBit*:*Host.StateRoundTripsThroughTheWrapper'

echo "package checks passed"
