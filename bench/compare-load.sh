#!/usr/bin/env bash
# What a user's system monitor shows, for an earlier commit's build against this tree's, side by side:
#
#     bench/compare-load.sh playing SCALE [ROUNDS]   # the standalone with its window at SCALE (1 or 2),
#                                                    # a busy mix arriving through JACK: 20 s a round
#     bench/compare-load.sh idle [ROUNDS]            # the standalone as first started, its window open,
#                                                    # no input: 60 s
#     bench/compare-load.sh lv2 silence|none [--window]  # an instance in an LV2 host, fed digital
#                                                    # silence or not called, its window closed or
#                                                    # open: 60 s, per thread
#
# COMMIT (environment variable, default 8d702c6, the start of the work on the editor's cost) is built
# into build-compare/ (the standalone app and the LV2 bundle), beside this tree's own build/. The app
# runs on a virtual display of its own (xvfb-run) beside a JACK server with the dummy driver, the builds
# alternating from round to round; printed are the process CPU time (utime + stime) as a share of one
# core, per thread, and the ratio new / old.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
commit=${COMMIT:-8d702c6}
what=${1:?playing SCALE, idle or lv2}

src=$root/build-compare/load-src
if [ ! -f "$src/.commit" ] || [ "$(cat "$src/.commit")" != "$commit" ]; then
    rm -rf "$src"
    mkdir -p "$src"
    git archive "$commit" | tar -x -C "$src"
    echo "$commit" > "$src/.commit"
fi
cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIVO_BUILD_HOST_TESTS=OFF > /dev/null
cmake --build "$src/build" -j2 --target Grivo_Standalone Grivo_LV2 > /dev/null
cmake --build build -j2 --target Grivo_Standalone Grivo_LV2 grivo-standalone-load grivo-idle-load > /dev/null
app=Source/Grivo_artefacts/Release/Standalone/Grivo
bundle=Source/Grivo_artefacts/Release/LV2/Grivo.lv2
display=(xvfb-run -a -s "-screen 0 2200x1500x24")

case "$what" in
    playing)
        "${display[@]}" build/bench/grivo-standalone-load --input busy --scale "${2:?SCALE}" --seconds 20 \
            --settle 5 --rounds "${3:-4}" "$src/build/$app" "build/$app"
        ;;
    idle)
        "${display[@]}" build/bench/grivo-standalone-load --input none --editor default --seconds 60 \
            --settle 10 --rounds "${2:-1}" "$src/build/$app" "build/$app"
        ;;
    lv2)
        for dir in "$src/build" build; do
            echo "== $dir"
            "${display[@]}" build/bench/grivo-idle-load --audio "${2:?silence or none}" ${3:+"$3"} \
                --seconds 60 --settle 10 --bundle "$dir/$bundle"
        done
        ;;
    *)
        echo "usage: bench/compare-load.sh playing SCALE [ROUNDS] | idle [ROUNDS] | lv2 silence|none [--window]" >&2
        exit 2
        ;;
esac
