#!/usr/bin/env bash
# The editor of an earlier commit against this tree's, side by side on this machine:
#
#     bench/compare-editor.sh [COMMIT] [ROUNDS]            # CPU time, the two builds alternating
#     bench/compare-editor.sh --instructions [COMMIT]      # instructions per frame under callgrind
#
# COMMIT (default 8d702c6, the start of the work on the editor's cost) is built with this tree's
# editor benchmark (bench/EditorFrameBench.cpp, bench/BusyEditorData.*) into build-compare/, beside this
# tree's own build/. Both GrivoEditorFrameBench binaries then run the busy tick (BM_BusyTick: what the
# open window paints each 33 ms while busy audio plays) and the full paint of the busy editor
# (BM_EditorFrame), at 1000 x 640 and 2000 x 1280: ROUNDS rounds (default 5), alternating which build
# goes first, each keeping the median of three repetitions; printed are the medians over the rounds and
# the ratios new / old. With --instructions each binary runs once under callgrind, which counts the
# instructions of the timed part of every iteration; the median per iteration does not depend on what
# else runs on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

instructions=0
if [ "${1:-}" = "--instructions" ]; then
    instructions=1
    shift
fi
commit=${1:-8d702c6}
rounds=${2:-5}

src=$root/build-compare/src
rm -rf "$src"
mkdir -p "$src"
git archive "$commit" | tar -x -C "$src"
cp bench/EditorFrameBench.cpp bench/BusyEditorData.h bench/BusyEditorData.cpp "$src/bench/"
cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIVO_BUILD_HOST_TESTS=OFF > /dev/null
cmake --build "$src/build" -j2 --target GrivoEditorFrameBench > /dev/null
cmake --build build -j2 --target GrivoEditorFrameBench > /dev/null
old=$src/build/bench/GrivoEditorFrameBench
new=$root/build/bench/GrivoEditorFrameBench
filter='BM_BusyTick/|BM_EditorFrame/'

if [ "$instructions" = 1 ]; then
    for bin in "$old" "$new"; do
        for name in BM_BusyTick BM_EditorFrame; do
            for width in 1000 2000; do
                out=$(mktemp -d)
                valgrind --tool=callgrind --callgrind-out-file="$out/cg" --collect-atstart=no \
                    --toggle-collect='*measured*' --dump-after='*measured*' \
                    "$bin" --benchmark_filter="$name/$width\$" --benchmark_min_time=20 > /dev/null 2>&1
                python3 - "$bin" "$name" "$width" "$out" <<'EOF'
import glob, statistics, sys
counts = []
for f in glob.glob(sys.argv[4] + "/cg.*"):
    for line in open(f):
        if line.startswith("summary:"):
            counts.append(int(line.split()[1]))
counts = [c for c in counts if c > 0]
print(f"{sys.argv[2]}/{sys.argv[3]} {sys.argv[1]}: {statistics.median(counts):,.0f} instructions "
      f"per iteration (median of {len(counts)})")
EOF
                rm -rf "$out"
            done
        done
    done
    exit 0
fi

results=$(mktemp)
for round in $(seq "$rounds"); do
    if [ $((round % 2)) = 1 ]; then order="$old $new"; else order="$new $old"; fi
    for bin in $order; do
        "$bin" --benchmark_filter="$filter" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
            --benchmark_format=json 2> /dev/null |
            python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        print(sys.argv[1], b["run_name"], b["cpu_time"])
' "$bin" >> "$results"
    done
done
python3 - "$results" "$old" "$new" <<'EOF'
import collections, statistics, sys
times = collections.defaultdict(list)
for line in open(sys.argv[1]):
    bin, name, t = line.split()
    times[(bin, name)].append(float(t))
old, new = sys.argv[2], sys.argv[3]
for name in sorted({n for _, n in times}):
    a, b = statistics.median(times[(old, name)]), statistics.median(times[(new, name)])
    print(f"{name:24s} old {a:7.3f} ms  new {b:7.3f} ms  new/old {b / a:5.2f}  "
          f"(old {min(times[(old, name)]):.3f}-{max(times[(old, name)]):.3f}, "
          f"new {min(times[(new, name)]):.3f}-{max(times[(new, name)]):.3f})")
EOF
rm -f "$results"
