#!/usr/bin/env bash
# What a delivery gate costs: grivo-analyze on the 5-minute stereo file of bench/analyze-vs-ffmpeg.sh with
# --check against the same run without it, and a batch of 1-minute files with the default --jobs against
# the same files analysed one after another (one grivo-analyze each), alternating, several rounds, and
# prints the medians and their ratios against the targets: --check within 2 % of the plain run, the batch
# at least 1.8 times as fast on 2 cores. Run by hand (not part of the test command), on a machine that is
# otherwise idle:
#
#     bench/analyze-check.sh [BUILD_DIR] [ROUNDS] [FILES]     # defaults: build, 7, 8
#
# Installs Debian's ffmpeg (to generate the audio) and GNU time with apt-get when they are missing.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
rounds=${2:-7}
files=${3:-8}
tool=$build/tools/grivo-analyze
[ -x "$tool" ] || { echo "no $tool: build the grivo-analyze target first" >&2; exit 1; }

if ! command -v ffmpeg >/dev/null || [ ! -x /usr/bin/time ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ffmpeg time >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The analyser reads the per-user settings file; a developer's saved defaults stay out of the figures.
export HOME=$work

# Programme-like material, as bench/analyze-vs-ffmpeg.sh makes it: pink noise on each side, partly
# independent, with a slow level swing.
generate() { # OUT SECONDS SEED
    ffmpeg -v error -y -f lavfi -i "anoisesrc=c=pink:r=48000:a=0.3:d=$2:s=$3" \
        -f lavfi -i "anoisesrc=c=pink:r=48000:a=0.3:d=$2:s=$(($3 + 1))" \
        -filter_complex "[0][1]amerge=inputs=2,volume='0.5+0.4*sin(t/7)':eval=frame" -c:a pcm_s24le "$1"
}
generate "$work/long.wav" 300 1
batch=()
for ((k = 1; k <= files; k++)); do
    generate "$work/part$k.wav" 60 $((10 * k))
    batch+=("$work/part$k.wav")
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Wall seconds and CPU seconds of one command, as "SECONDS CPU": the wall time to the microsecond (2 % of
# a second is two ticks of GNU time's clock), the CPU time from GNU time. Status 1 (a file failed its
# check) is what a gate run ends with here; anything else stops the benchmark.
measure() {
    local status=0 start=$EPOCHREALTIME end
    /usr/bin/time -f "%U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || status=$?
    end=$EPOCHREALTIME
    if [ "$status" -gt 1 ]; then
        cat "$work/err.txt" >&2
        exit 1
    fi
    # GNU time says "Command exited with non-zero status 1" on a line before the figures.
    tail -n 1 "$work/time.txt" | awk -v s="$start" -v e="$end" '{ printf "%.6f %.2f\n", e - s, $1 + $2 }'
}
oneAfterAnother() { for f in "$@"; do "$tool" "$f"; done; }
export -f oneAfterAnother
export tool

spec='ebu-r128,loudnessRangeLu<=20,plr>=6'
echo "machine: $(nproc) cores, $(uptime | sed 's/.*load/load/')"
: >"$work/runs.txt"
for ((r = 1; r <= rounds; r++)); do
    # Alternating, so that a change in the machine's load falls on both sides alike.
    echo "plain $(measure "$tool" "$work/long.wav")" >>"$work/runs.txt"
    echo "check $(measure "$tool" --check "$spec" "$work/long.wav")" >>"$work/runs.txt"
    echo "batch $(measure "$tool" "${batch[@]}")" >>"$work/runs.txt"
    echo "each $(measure bash -c 'oneAfterAnother "$@"' _ "${batch[@]}")" >>"$work/runs.txt"
done
echo "after:   $(uptime | sed 's/.*load/load/')"

get() { awk -v k="$1" -v c="$2" '$1 == k { print $c }' "$work/runs.txt" | median; }
awk -v p="$(get plain 2)" -v c="$(get check 2)" -v pc="$(get plain 3)" -v cc="$(get check 3)" \
    -v b="$(get batch 2)" -v e="$(get each 2)" -v bc="$(get batch 3)" -v ec="$(get each 3)" \
    -v rounds="$rounds" -v files="$files" -v cores="$(nproc)" 'BEGIN {
    printf "medians of %d rounds, wall time (CPU time, user + system)\n", rounds
    printf "one 5-min file: plain %.3f s (%.2f s), --check %.3f s (%.2f s): %+.2f %% (target within 2 %%)\n",
        p, pc, c, cc, 100 * (c / p - 1)
    printf "%d one-min files: default --jobs (%d cores) %.2f s (%.2f s), one after another %.2f s (%.2f s): %.2fx (target 1.8x)\n",
        files, cores, b, bc, e, ec, e / b
}'
