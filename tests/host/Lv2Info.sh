#!/usr/bin/env bash
# lv2info (lilv-utils), as a user or a host's scanner reads the built bundle on its own: the plug-in under
# its URI with its maintainer's mailbox, its two audio inputs and two audio outputs, the state interface
# and the X11 UI.
# Usage: Lv2Info.sh BUNDLE URI MAILBOX (MAILBOX a mailto: URI)
set -euo pipefail

bundle=$1
uri=$2
mailbox=$3

info=$(LV2_PATH=$(dirname "$bundle") lv2info "$uri")

fail()
{
    echo "lv2info does not show $1:"
    echo "$info"
    exit 1
}

# One port per paragraph of lv2info's listing.
port()
{
    awk -v symbol="$1" -v direction="$2" 'BEGIN { RS = "" }
        index($0, "Symbol:      " symbol "\n") && index($0, "lv2core#AudioPort") &&
        index($0, "lv2core#" direction "Port") { found = 1 }
        END { exit !found }' <<<"$info" || fail "the audio port $1 ($direction)"
}

grep -q "^$uri\$" <<<"$info" || fail "the URI $uri"
grep -q "Name: *Grivo\$" <<<"$info" || fail "the name"
grep -q "Bundle: *file://$bundle/\$" <<<"$info" || fail "the bundle $bundle"
# An empty or bare mailbox resolves against the description file, which lv2info would show here instead.
grep -q "Author Email: *$mailbox\$" <<<"$info" || fail "the maintainer's mailbox $mailbox"
port audio_in_1 Input
port audio_in_2 Input
port audio_out_1 Output
port audio_out_2 Output
[ "$(grep -c "lv2core#AudioPort" <<<"$info")" -eq 4 ] || fail "exactly four audio ports"
grep -q "Extension Data: *http://lv2plug.in/ns/ext/state#interface" <<<"$info" || fail "the state interface"
grep -q "Class: *http://lv2plug.in/ns/extensions/ui#X11UI" <<<"$info" || fail "the X11 UI"
grep -q "Has latency: *yes" <<<"$info" || fail "the latency port"
echo "lv2info lists $uri with its audio ports, the state interface and the X11 UI"
