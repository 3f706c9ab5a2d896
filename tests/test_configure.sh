#!/bin/sh
# What configure says about the optional and the missing: without Google
# Benchmark it goes on with one line saying the benchmarks are skipped;
# asked for them (-DBUILD_BENCHMARKS=ON) it stops naming libbenchmark-dev.
# Without GoogleTest or GNU parallel it goes on with one line saying the
# tests are skipped and naming the package; asked for the tests
# (-DBUILD_TESTS=ON) it stops naming it; with the tests off it only notes
# that sorvek-range needs parallel. Each case configures a scratch build
# with the given compiler and builds nothing.
# Usage: test_configure.sh CMAKE SOURCE_DIR CXX_COMPILER
set -eu
cmake=$1 source=$2 compiler=$3
scratch=$(mktemp -d /tmp/sorvek-configure-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

failed=0
# configure NAME EXPECTED_STATUS PATTERN OPTION ...: configures, then checks
# the exit status and that the output has exactly one line matching PATTERN.
configure() {
  name=$1 expected=$2 pattern=$3
  shift 3
  status=0
  "$cmake" -S "$source" -B "$scratch/$name" -DCMAKE_CXX_COMPILER="$compiler" "$@" \
    >"$scratch/$name.out" 2>&1 || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL: $name: configure exited with $status, not $expected"
    cat "$scratch/$name.out"
    failed=1
    return
  fi
  lines=$(tr -s ' \n' ' ' <"$scratch/$name.out" | grep -o "$pattern" | wc -l)
  if [ "$lines" -ne 1 ]; then
    echo "FAIL: $name: $lines times, not once: $pattern"
    cat "$scratch/$name.out"
    failed=1
  fi
}

no_benchmark=-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
no_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
no_parallel=-DPARALLEL_PROGRAM=$scratch/no-parallel-here
# not_configured NAME DIRECTORY: fails the case if configure set up DIRECTORY.
not_configured() {
  [ -d "$scratch/$1/$2" ] && { echo "FAIL: $1: $2/ was configured"; failed=1; }
  return 0
}
configure benchmarks-skipped 0 \
  "Google Benchmark was not found: the benchmarks are skipped" "$no_benchmark"
not_configured benchmarks-skipped bench
configure benchmarks-required 1 "Google Benchmark was not found: install the Debian package libbenchmark-dev" \
  "$no_benchmark" -DBUILD_BENCHMARKS=ON
configure tests-skipped-without-gtest 0 \
  "Tests skipped, all of them: GoogleTest (the Debian package libgtest-dev) not found" \
  "$no_gtest" -DBUILD_BENCHMARKS=OFF
not_configured tests-skipped-without-gtest tests
configure tests-required-without-gtest 1 \
  "GoogleTest was not found: install the Debian package libgtest-dev" \
  "$no_gtest" -DBUILD_BENCHMARKS=OFF -DBUILD_TESTS=ON
configure tests-skipped-without-parallel 0 \
  "Tests skipped, all of them: GNU parallel (the Debian package parallel, .*) not found" \
  "$no_parallel" -DBUILD_BENCHMARKS=OFF
not_configured tests-skipped-without-parallel tests
configure parallel-for-tests 1 "GNU parallel was not found: .* install the Debian package parallel" \
  "$no_parallel" -DBUILD_BENCHMARKS=OFF -DBUILD_TESTS=ON
configure parallel-without-tests 0 "GNU parallel was not found: sorvek-range will need it" \
  "$no_parallel" -DBUILD_BENCHMARKS=OFF -DBUILD_TESTS=OFF
# moreutils' parallel is no GNU parallel.
mkdir "$scratch/moreutils"
printf '#!/bin/sh\necho "parallel [OPTIONS] command -- arguments"\n' >"$scratch/moreutils/parallel"
chmod +x "$scratch/moreutils/parallel"
configure parallel-of-moreutils 1 "GNU parallel was not found" \
  -DPARALLEL_PROGRAM="$scratch/moreutils/parallel" -DBUILD_BENCHMARKS=OFF -DBUILD_TESTS=ON
configure parallel-of-moreutils-skips-tests 0 "Tests skipped, all of them: GNU parallel" \
  -DPARALLEL_PROGRAM="$scratch/moreutils/parallel" -DBUILD_BENCHMARKS=OFF

[ "$failed" = 0 ] && echo "configure names what is skipped and what is missing"
exit "$failed"
