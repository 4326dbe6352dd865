#!/usr/bin/env bash
# The editor of an earlier commit against this tree's, side by side on this machine:
#
#     bench/compare-editor.sh [COMMIT] [ROUNDS]            # CPU time, the two builds alternating
#     bench/compare-editor.sh --instructions [COMMIT]      # instructions per frame under callgrind
#
# COMMIT (default 8d702c6, the start of the work on the editor's cost) is built into build-compare/
# with this tree's busy tick (bench/BusyTickBench.cpp, bench/BusyEditorData.*, bench/BusyProcessor.*)
# added, beside this tree's own build/. The busy tick (BM_BusyTick: what the open window paints each
# 33 ms while busy audio plays) and each commit's own full paint of the busy editor (BM_EditorFrame of
# GrivoEditorFrameBench, the same editor and snapshots in both) run at 1000 x 640 and 2000 x 1280:
# ROUNDS rounds (default 5), alternating which build goes first, each keeping the median of three
# repetitions; printed are the medians over the rounds and the ratios new / old. With --instructions
# each benchmark runs once under callgrind, which counts the instructions of the timed part of its
# iterations; their mean does not depend on what else runs on the machine.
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
cp bench/BusyTickBench.cpp bench/BusyEditorData.h bench/BusyEditorData.cpp bench/BusyProcessor.h \
    bench/BusyProcessor.cpp "$src/bench/"
cat >> "$src/bench/CMakeLists.txt" <<'EOF'
add_executable(GrivoBusyTickBench BusyEditorData.cpp BusyProcessor.cpp BusyTickBench.cpp)
grivo_link_processor(GrivoBusyTickBench)
target_link_libraries(GrivoBusyTickBench PRIVATE benchmark::benchmark)
EOF
# The earlier frame loop, its body moved into a function of its own that callgrind can take apart.
python3 - "$src/bench/EditorFrameBench.cpp" <<'EOF'
import sys
path = sys.argv[1]
text = open(path).read()
body = """    for (auto _ : state)
    {
        prepare();
        juce::Graphics g(image);
        editor.paintEntireComponent(g, true);
    }
"""
frame = """template <typename Prepare>
__attribute__((noinline)) void measuredFrame(BusyEditor& busy, juce::Image& image, Prepare& prepare)
{
    prepare();
    juce::Graphics g(image);
    busy.editor->paintEntireComponent(g, true);
}

/** Paints one frame after"""
if body not in text:
    sys.exit("the frame loop of " + path + " is not the one this script knows")
text = text.replace(body, "    for (auto _ : state)\n        measuredFrame(busy, image, prepare);\n")
text = text.replace("/** Paints one frame after", frame, 1)
open(path, "w").write(text)
EOF
targets="GrivoBusyTickBench GrivoEditorFrameBench"
cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIVO_BUILD_HOST_TESTS=OFF > /dev/null
cmake --build "$src/build" -j2 --target $targets > /dev/null
cmake --build build -j2 --target $targets > /dev/null
old=$src/build/bench
new=$root/build/bench

# Each benchmark and the binary that holds it.
runs="BM_BusyTick:GrivoBusyTickBench BM_EditorFrame:GrivoEditorFrameBench"

if [ "$instructions" = 1 ]; then
    for run in BM_BusyTickCounted:GrivoBusyTickBench BM_EditorFrame:GrivoEditorFrameBench; do
        name=${run%%:*}
        binary=${run#*:}
        for width in 1000 2000; do
            for dir in "$old" "$new"; do
                out=$(mktemp -d)
                valgrind --tool=callgrind --callgrind-out-file="$out/cg" --collect-atstart=no \
                    --toggle-collect='*measured*' "$dir/$binary" --benchmark_filter="$name/$width" \
                    --benchmark_min_time=0.5 > /dev/null 2>&1
                # The instructions counted, over the calls of the measured function callgrind recorded.
                python3 - "$dir" "$name" "$width" "$out/cg" <<'EOF'
import re, sys
total, calls, ids, follows = 0, 0, set(), False
for line in open(sys.argv[4]):
    if line.startswith("summary:"):
        total = int(line.split()[1])
    m = re.match(r"c?fn=\((\d+)\)( .*)?", line)
    if m and m.group(2) and "measured" in m.group(2):
        ids.add(m.group(1))
    if line.startswith("calls=") and follows:
        calls += int(line.split("=")[1].split()[0])
    follows = bool(m) and line.startswith("cfn=") and m.group(1) in ids
print(f"{sys.argv[2]}/{sys.argv[3]} {sys.argv[1]}: {total / calls:,.0f} instructions per iteration "
      f"({calls} iterations)")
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
    for dir in $order; do
        for run in $runs; do
            "$dir/${run#*:}" --benchmark_filter="${run%%:*}/" --benchmark_repetitions=3 \
                --benchmark_report_aggregates_only=true --benchmark_format=json 2> /dev/null |
                python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        print(sys.argv[1], b["run_name"], b["cpu_time"])
' "$dir" >> "$results"
        done
    done
done
python3 - "$results" "$old" "$new" <<'EOF'
import collections, statistics, sys
times = collections.defaultdict(list)
for line in open(sys.argv[1]):
    dir, name, t = line.split()
    times[(dir, name)].append(float(t))
old, new = sys.argv[2], sys.argv[3]
for name in sorted({n for _, n in times}):
    a, b = statistics.median(times[(old, name)]), statistics.median(times[(new, name)])
    print(f"{name:24s} old {a:7.3f} ms  new {b:7.3f} ms  new/old {b / a:5.2f}  "
          f"(old {min(times[(old, name)]):.3f}-{max(times[(old, name)]):.3f}, "
          f"new {min(times[(new, name)]):.3f}-{max(times[(new, name)]):.3f})")
EOF
rm -f "$results"
