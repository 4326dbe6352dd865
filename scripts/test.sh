#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test:
#  1. the release build and its Debian package with all tests (the window tests under a virtual X display,
#     the remote display's page in Debian's chromium through playwright-core, pinned in tests/web and
#     installed with npm ci; the package checked with lintian and run from a scratch folder, and, as root,
#     installed for a run of the host tests beside it and removed again);
#  2. the unit tests and the editor's display-free ones again under AddressSanitizer and
#     UndefinedBehaviorSanitizer, and the editor's window tests and the VST3 and LV2 host tests with the
#     plug-in built the same way, on the virtual display;
#  3. the unit tests again under ThreadSanitizer (the processor's threads, the audio-file job, the remote
#     server's listener and connection threads);
#  4. the libFuzzer targets of the file and state parsers and of the remote request reader, 60 s each from
#     their seeds.
# Any failure or sanitizer report fails the run. Tests run two at a time; those that share the display,
# the remote display's ports or the JACK server take turns (tests/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
(cd tests/web && npm ci --no-audit --no-fund)

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target package
(cd build && xvfb-run -a -s "-screen 0 1280x1024x24" ctest -j2 --output-on-failure)

# Every executable labelled "unit" must be built in the sanitizer trees, or CTest cannot find it.
unit_tests="GrivoEngineTests GrivoProcessorTests GrivoRemoteTests"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIVO_SANITIZE=address,undefined \
    -DGRIVO_BUILD_HOST_TESTS=ON -DGRIVO_BUILD_BENCHMARKS=OFF -- $unit_tests GrivoEditorTests \
    GrivoEditorGuiTests GrivoPluginEditorTests GrivoTracesWindowTests GrivoHostTests
(cd build-asan && ctest -j2 --output-on-failure -L "unit|editor")
(cd build-asan && xvfb-run -a -s "-screen 0 1280x1024x24" ctest -j2 --output-on-failure -L "gui|host" \
    -E "StandaloneStarts|GrivoStandaloneTests")

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIVO_SANITIZE=thread \
    -DGRIVO_BUILD_HOST_TESTS=OFF -DGRIVO_BUILD_BENCHMARKS=OFF -- $unit_tests
(cd build-tsan && ctest -j2 --output-on-failure -L unit)

bash scripts/build.sh build-fuzz -DGRIVO_FUZZ_ONLY=ON -DGRIVO_FUZZ_SECONDS=60 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
(cd build-fuzz && ctest -j2 --output-on-failure -L fuzz)
