#!/bin/sh
# What configure says about the optional and the missing: without Google
# Benchmark it goes on with one line saying the benchmarks are skipped;
# asked for them (-DBUILD_BENCHMARKS=ON) it stops naming libbenchmark-dev;
# without GNU parallel it stops naming parallel when the tests are on, and
# only notes it when they are off. Each case configures a scratch build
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
no_parallel=-DPARALLEL_PROGRAM=$scratch/no-parallel-here
configure benchmarks-skipped 0 \
  "Google Benchmark was not found: the benchmarks are skipped" "$no_benchmark"
[ -d "$scratch/benchmarks-skipped/bench" ] &&
  { echo "FAIL: benchmarks-skipped: bench/ was configured"; failed=1; }
configure benchmarks-required 1 "Google Benchmark was not found: install the Debian package libbenchmark-dev" \
  "$no_benchmark" -DBUILD_BENCHMARKS=ON
configure parallel-for-tests 1 "GNU parallel was not found: .* install the Debian package parallel" \
  "$no_parallel" -DBUILD_BENCHMARKS=OFF
configure parallel-without-tests 0 "GNU parallel was not found: sorvek-range will need it" \
  "$no_parallel" -DBUILD_BENCHMARKS=OFF -DBUILD_TESTS=OFF
# moreutils' parallel is no GNU parallel.
mkdir "$scratch/moreutils"
printf '#!/bin/sh\necho "parallel [OPTIONS] command -- arguments"\n' >"$scratch/moreutils/parallel"
chmod +x "$scratch/moreutils/parallel"
configure parallel-of-moreutils 1 "GNU parallel was not found" \
  -DPARALLEL_PROGRAM="$scratch/moreutils/parallel" -DBUILD_BENCHMARKS=OFF

[ "$failed" = 0 ] && echo "configure names what is skipped and what is missing"
exit "$failed"
