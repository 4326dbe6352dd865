#!/usr/bin/env bash
# Times grivo-analyze against ffmpeg's ebur128 filter (loudness and true peak), alternating the two, on a
# generated 5-minute stereo 48 kHz file and on a batch of 8 one-minute files, and prints the ratios.
# With --options it times instead grivo-analyze on the 5-minute file with --timeline and --against
# (against the trace of another file) and without them, alternating, and prints what they cost.
# Run by hand (not part of the test command), on a machine that is otherwise idle:
#
#     bench/analyze-vs-ffmpeg.sh [--options] [BUILD_DIR] [ROUNDS]     # defaults: build, 5
#
# Installs Debian's ffmpeg (and GNU time) with apt-get when they are missing.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
mode=ffmpeg
if [ "${1:-}" = "--options" ]; then
    mode=options
    shift
fi
build=${1:-$here/build}
rounds=${2:-5}
# shellcheck source=bench/analyze-common.sh
source "$here/bench/analyze-common.sh"
generate "$work/long.wav" 300 1

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Wall seconds, peak resident kilobytes and CPU seconds of one command, as "SECONDS KB CPU".
measure() {
    /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || {
        cat "$work/err.txt" >&2
        exit 1
    }
    awk '{ print $1, $2, $3 + $4 }' "$work/time.txt"
}

if [ "$mode" = options ]; then
    generate "$work/reference.wav" 60 10
    "$tool" --trace "$work/reference.gvh" "$work/reference.wav" >/dev/null
    echo "machine: $(nproc) cores, $(uptime | sed 's/.*load/load/')"
    : >"$work/runs.txt"
    for ((r = 1; r <= rounds; r++)); do
        echo "plain $(measure "$tool" "$work/long.wav")" >>"$work/runs.txt"
        echo "both $(measure "$tool" --timeline "$work/timelines" --against "$work/reference.gvh" "$work/long.wav")" \
            >>"$work/runs.txt"
    done
    echo "after:   $(uptime | sed 's/.*load/load/')"
    column() { awk -v k="$1" -v c="$2" '$1 == k { print $c }' "$work/runs.txt" | median; }
    awk -v p="$(column plain 2)" -v b="$(column both 2)" -v cp="$(column plain 4)" -v cb="$(column both 4)" \
        -v mp="$(column plain 3)" -v mb="$(column both 3)" -v rounds="$rounds" 'BEGIN {
        printf "medians of %d rounds, one 5-minute stereo file\n", rounds
        printf "wall: plain %.2f s, with --timeline and --against %.2f s: %+.1f %%\n", p, b, 100 * (b / p - 1)
        printf "CPU time (user + system): plain %.2f s, with both %.2f s\n", cp, cb
        printf "peak memory: plain %.1f MB, with both %.1f MB\n", mp / 1024, mb / 1024
    }'
    exit 0
fi

batch=()
for k in 1 2 3 4 5 6 7 8; do
    generate "$work/part$k.wav" 60 $((10 * k))
    batch+=("$work/part$k.wav")
done

ffmpegOne() { ffmpeg -nostats -hide_banner -i "$1" -af ebur128=peak=true -f null -; }
oneAfterAnother() { for f in "$@"; do "$tool" "$f"; done; }
ffmpegEach() { for f in "$@"; do ffmpegOne "$f"; done; }
export -f ffmpegOne oneAfterAnother ffmpegEach
export tool

cores=$(nproc)
echo "machine: $cores cores, $(uptime | sed 's/.*load/load/')"
: >"$work/runs.txt"
for ((r = 1; r <= rounds; r++)); do
    # Alternating, so that a change in the machine's load falls on both sides alike.
    echo "grivo1 $(measure "$tool" "$work/long.wav")" >>"$work/runs.txt"
    echo "ffmpeg1 $(measure bash -c 'ffmpegOne "$0"' "$work/long.wav")" >>"$work/runs.txt"
    echo "grivoBatch $(measure "$tool" "${batch[@]}")" >>"$work/runs.txt"
    echo "grivoEach $(measure bash -c 'oneAfterAnother "$@"' _ "${batch[@]}")" >>"$work/runs.txt"
    echo "ffmpegEach $(measure bash -c 'ffmpegEach "$@"' _ "${batch[@]}")" >>"$work/runs.txt"
done
echo "after:   $(uptime | sed 's/.*load/load/')"

get() { awk -v k="$1" '$1 == k { print $2 }' "$work/runs.txt" | median; }
cpu() { awk -v k="$1" '$1 == k { print $4 }' "$work/runs.txt" | median; }
kb() { awk -v k="$1" '$1 == k && $3 > m { m = $3 } END { print m }' "$work/runs.txt"; }
g1=$(get grivo1)
f1=$(get ffmpeg1)
gb=$(get grivoBatch)
ge=$(get grivoEach)
fe=$(get ffmpegEach)
jobs=$((cores < 8 ? cores : 8))
awk -v g1="$g1" -v f1="$f1" -v gb="$gb" -v ge="$ge" -v fe="$fe" -v m1="$(kb grivo1)" -v mb="$(kb grivoBatch)" \
    -v c1="$(cpu grivo1)" -v cf="$(cpu ffmpeg1)" -v cb="$(cpu grivoBatch)" -v ce="$(cpu grivoEach)" \
    -v jobs="$jobs" -v rounds="$rounds" 'BEGIN {
    printf "medians of %d rounds, wall time\n", rounds
    printf "one 5-min file:  grivo-analyze %.2f s (%.0fx real time), ffmpeg ebur128 %.2f s (%.0fx); ffmpeg/grivo %.2f\n",
        g1, 300 / g1, f1, 300 / f1, f1 / g1
    printf "8 one-min files: --jobs %d %.2f s, one after another %.2f s: %.2fx faster; ffmpeg one after another %.2f s; ffmpeg/grivo %.2f\n",
        jobs, gb, ge, ge / gb, fe, fe / gb
    printf "CPU time (user + system): one file grivo-analyze %.2f s, ffmpeg %.2f s; 8 files --jobs %d %.2f s, one after another %.2f s\n",
        c1, cf, jobs, cb, ce
    printf "peak memory: one file %.1f MB; batch %.1f MB for %d jobs, %.1f MB per job\n",
        m1 / 1024, mb / 1024, jobs, mb / 1024 / jobs
}'
