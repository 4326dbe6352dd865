#!/usr/bin/env bash
# The standalone app as a user starts it, on the display in DISPLAY and with a fresh home: it must open
# its window at the editor's design size plus the audio input bar, and keep running.
set -euo pipefail

app=$1
home=$(mktemp -d)
pid=
cleanup()
{
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

HOME=$home "$app" >"$home/app.log" 2>&1 &
pid=$!

# Ends the test if the app has stopped, saying when ($1) it was found gone.
check_running() {
    if ! kill -0 "$pid" 2>/dev/null; then
        pid=
        echo "the standalone app ended $1" >&2
        cat "$home/app.log" >&2
        exit 1
    fi
}

for _ in $(seq 1 150); do
    # The title is a UTF-8 property, which `xwininfo -name` does not match; the tree lists it.
    id=$(xwininfo -root -tree | awk '/"Grivo": / {print $1; exit}')
    if [ -n "$id" ] && info=$(xwininfo -id "$id") && grep -q "Map State: IsViewable" <<<"$info"; then
        width=$(awk '/Width:/ {print $2}' <<<"$info")
        height=$(awk '/Height:/ {print $2}' <<<"$info")
        if [ "$width" -ge 1000 ] && [ "$height" -ge 670 ]; then
            echo "window shown at ${width} x ${height}"
            # Running when the window appears is not enough: the audio devices and the first frames
            # come after it.
            sleep 3
            check_running "within 3 s of showing its window"
            if ! xwininfo -id "$id" | grep -q "Map State: IsViewable"; then
                echo "the window was no longer shown 3 s after it appeared" >&2
                exit 1
            fi
            echo "still running and shown 3 s later"
            exit 0
        fi
    fi
    check_running "before showing its window"
    sleep 0.1
done

echo "no window named Grivo appeared within 15 s" >&2
xwininfo -root -tree >&2 || true
exit 1
