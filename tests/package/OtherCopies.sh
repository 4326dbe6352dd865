#!/usr/bin/env bash
# scripts/other-copies.sh as scripts/run.sh runs it, once the per-user copies are in the home folder, over
# a scratch root: silent without another copy; with a copy of the same version in /usr/lib, names it, says
# that LV2 hosts run the plug-in from ~/.lv2 and may take its window from the other copy, and how to keep
# one; with a newer one there, that LV2 hosts load that one only.
# Usage: OtherCopies.sh SCRIPT BUILT_LV2_BUNDLE
set -euo pipefail

script=$1
built_dsp=$2/dsp.ttl
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home
root=$scratch/root
# The script reads only the bundles' folders and the version in dsp.ttl.
bundle() { mkdir -p "$1" && cp "$built_dsp" "$1/"; }
bundle "$HOME/.lv2/Grivo.lv2"
mkdir -p "$HOME/.vst3/Grivo.vst3" "$root/usr/lib"

said=$(bash "$script" "$root")
[ -z "$said" ] || fail "it speaks without another copy: $said"

bundle "$root/usr/lib/lv2/Grivo.lv2"
mkdir -p "$root/usr/lib/vst3/Grivo.vst3"
said=$(bash "$script" "$root")
echo "$said"
for expected in "$root/usr/lib/lv2/Grivo.lv2" "$root/usr/lib/vst3/Grivo.vst3" \
    "LV2 hosts load the plug-in from ~/.lv2/Grivo.lv2" "may take its window" \
    "rm -r ~/.lv2/Grivo.lv2 ~/.vst3/Grivo.vst3"; do
    grep -qF -- "$expected" <<<"$said" || fail "it does not say '$expected'"
done

micro=$(awk '$1 == "lv2:microVersion" { print $2 + 0 }' "$built_dsp")
sed -i "s/lv2:microVersion $micro /lv2:microVersion $((micro + 1)) /" "$root/usr/lib/lv2/Grivo.lv2/dsp.ttl"
said=$(bash "$script" "$root")
grep -qF "LV2 hosts load $root/usr/lib/lv2/Grivo.lv2 only: it is the newer version." <<<"$said" ||
    fail "it does not say that the newer copy wins: $said"
echo "other-copies.sh names the other copy, which one hosts load and how to keep one"
