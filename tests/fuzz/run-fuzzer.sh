#!/usr/bin/env bash
# run-fuzzer.sh FUZZER SEEDS SECONDS: fuzzes from a scratch copy of the seed corpus for SECONDS and fails
# on any crash, leak or sanitizer report (libFuzzer exits non-zero and leaves the reproducer beside it).
set -euo pipefail
fuzzer=$1
seeds=$2
seconds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$seeds"/. "$work"/
cd "$work"
"$fuzzer" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 "$work"
