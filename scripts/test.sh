#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: the release build with all tests
# (the window tests under a virtual X display), then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the threaded processor tests under ThreadSanitizer; any sanitizer
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
(cd build && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure)

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIVO_SANITIZE=address,undefined \
    -DGRIVO_BUILD_HOST_TESTS=OFF -DGRIVO_BUILD_BENCHMARKS=OFF -- GrivoEngineTests GrivoProcessorTests
(cd build-asan && ctest --output-on-failure -L unit)

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIVO_SANITIZE=thread \
    -DGRIVO_BUILD_HOST_TESTS=OFF -DGRIVO_BUILD_BENCHMARKS=OFF -- GrivoProcessorTests
(cd build-tsan && ctest --output-on-failure -R '^(AnalysisThread|Processor|Registry)\.')
