#!/usr/bin/env bash
# Runs one store-bridge benchmark class in a JVM over the test pair of a
# Release build with its tests (the bridge's jars, the test natives, the
# benchmark's jar), after checking that all of them are built.
# Usage: bench/jmr_bench_java.sh <build dir> <benchmark name> <main class> [args...]
# where the benchmark's jar and target are kyo_bench_jmr_<benchmark name>.
set -euo pipefail
build=$1 name=$2 main=$3
shift 3
java=${JAVA:-java}
jar="$build/bench/kyo_bench_jmr_$name.jar"
for f in "$build/java/kyoref_jmr.jar" "$build/java/kyoref_jmr_tests.jar" "$jar" \
         "$build/jvmtest/libkyor0103.so"; do
  [ -e "$f" ] || { echo "missing $f: build kyo_bench_jmr_$name and kyor0103_test in $build" >&2; exit 1; }
done
exec "$java" -Djava.library.path="$build/jvmtest" \
  -cp "$build/java/kyoref_jmr.jar:$build/java/kyoref_jmr_tests.jar:$jar" "$main" "$@"
