# Sourced by the long crash loops: builds only the crash tests, in the
# AddressSanitizer tree that test.sh uses (sets $build), and sets the
# sanitizers' options as test.sh does unless the caller set them.
build=build-asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKYO_SANITIZE=ON >/dev/null
cmake --build "$build" -j2 --target mds_crash_tests >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
