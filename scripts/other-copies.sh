#!/usr/bin/env bash
# Says whether hosts find Grivo's plug-ins outside the home folder as well (the Debian package's copy in
# /usr/lib, or one in /usr/local/lib) besides the per-user copies scripts/run.sh puts into ~/.lv2 and
# ~/.vst3, which copy hosts then load, and how to keep one. Prints nothing when there is no other copy.
# Usage: other-copies.sh [ROOT]   (ROOT: the folder the system folders are under, / when not given)
set -euo pipefail

root=${1:-}
user_lv2=$HOME/.lv2/Grivo.lv2
user_vst3=$HOME/.vst3/Grivo.vst3

# LV2 hosts search ~/.lv2 first, then /usr/local/lib/lv2 and /usr/lib/lv2 (lilv's order); VST3 hosts
# ~/.vst3, then /usr/lib/vst3 and /usr/local/lib/vst3 (the VST3 order on Linux).
others=()
for bundle in "$root/usr/local/lib/lv2/Grivo.lv2" "$root/usr/lib/lv2/Grivo.lv2" \
    "$root/usr/lib/vst3/Grivo.vst3" "$root/usr/local/lib/vst3/Grivo.vst3"; do
    [ -d "$bundle" ] && others+=("$bundle")
done
[ ${#others[@]} -gt 0 ] || exit 0

# An LV2 bundle's version as lilv compares two bundles of one plug-in: minor, then micro.
lv2_version()
{
    awk '$1 == "lv2:minorVersion" { minor = $2 } $1 == "lv2:microVersion" { micro = $2 }
         END { print minor + 0 "." micro + 0 }' "$1/dsp.ttl" 2>/dev/null || echo "0.0"
}

# A path as the user reads it: the home folder as ~.
shown()
{
    echo "${1/#$HOME/\~}"
}

packaged=""
if dpkg-query -W -f='${Status}' grivo 2>/dev/null | grep -q "install ok installed"; then
    packaged=$(dpkg-query -W -f='${Version}' grivo)
fi

echo
echo "Grivo is also installed outside your home folder${packaged:+ (the Debian package grivo $packaged)}:"
printf '    %s\n' "${others[@]}"

# lilv keeps the newest version of a plug-in and drops the others; of equal versions it runs the plug-in
# from the first in its search order but may take the window from any of them.
if [ -d "$user_lv2" ]; then
    newest=$user_lv2
    newest_version=$(lv2_version "$user_lv2")
    same=()
    for bundle in "${others[@]}"; do
        [[ $bundle == *.lv2 ]] || continue
        version=$(lv2_version "$bundle")
        if [ "$version" = "$newest_version" ]; then
            same+=("$bundle")
        elif [ "$(printf '%s\n%s\n' "$version" "$newest_version" | sort -V | tail -1)" = "$version" ]; then
            newest=$bundle
            newest_version=$version
            same=()
        fi
    done
    if [ ${#same[@]} -gt 0 ]; then
        echo "LV2 hosts load the plug-in from $(shown "$newest") (searched first) and may take its window"
        echo "from $(shown "${same[0]}") (the same version): that window shows a notice instead of Grivo."
    else
        echo "LV2 hosts load $(shown "$newest") only: it is the newer version."
    fi
fi
if [ -d "$user_vst3" ] && [[ ${others[*]} == *.vst3* ]]; then
    echo "VST3 hosts list both copies or load the one they find first, $(shown "$user_vst3")."
fi

echo "Keep one copy, then restart the hosts:"
echo "    rm -r ~/.lv2/Grivo.lv2 ~/.vst3/Grivo.vst3    removes this per-user copy"
if [ -n "$packaged" ]; then
    echo "    sudo apt remove grivo                         removes the package"
else
    echo "    or remove the folders above"
fi
