#!/usr/bin/env bash
# run-fuzzer.sh FUZZER SEEDS SECONDS: fuzzes from a scratch copy of the seed corpus for SECONDS and fails
# on any crash, leak or sanitizer report, and on any input that takes more than 10 s (an endless loop,
# which the test's own time limit would cut off without naming the input). The input that failed is kept
# beside the fuzzer and printed in base64, so that a failure in CI can be replayed (FUZZER FILE).
set -euo pipefail
fuzzer=$1
seeds=$2
seconds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$seeds"/. "$work"/
cd "$work"
status=0
"$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 -artifact_prefix="$work/" "$work" ||
    status=$?
for found in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$found" ] || continue
    cp "$found" "$(dirname "$fuzzer")/"
    echo "failing input, kept as $(dirname "$fuzzer")/$(basename "$found"):"
    base64 "$found"
done
exit "$status"
