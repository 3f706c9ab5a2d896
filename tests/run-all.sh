#!/bin/sh
# Builds sorvek and runs every test, once per compiler and target this
# machine has: g++ in build/, clang in build-clang/ when clang++ is
# installed, and 64-bit ARM in build-aarch64/ under qemu-user when the cross
# compiler, qemu-user and the :arm64 libraries are installed. It says what it
# skips; under CI (CI=true) a skipped build fails the run. It stops at the
# first build that fails to build or fails a test. Exit status 0 only when
# every build that ran passed all its tests. The tests are required
# (-DBUILD_TESTS=ON), so that none is skipped unsaid.
#
# Each build's cmake and ctest output goes to run-all.log and ctest.log in
# its directory; the terminal gets the failures, then one line per build
# with its counts of tests passed, failed and skipped, and last the totals
# as "N passed, N failed, N skipped".
# SORVEK_JOBS sets the number of parallel compile and test jobs (all cores
# by default).
set -eu
cd "$(dirname "$0")/.."
jobs=${SORVEK_JOBS:-$(nproc)}

# One line per build so far, and the totals.
builds=""
all_passed=0
all_failed=0
all_skipped=0

add_line() {
  builds="$builds$1
"
}

# The per-build lines and the totals, then exit with status $1.
finish() {
  printf '%s' "$builds"
  echo "$all_passed passed, $all_failed failed, $all_skipped skipped"
  exit "$1"
}

# A build this machine cannot make: its name, then what to install.
skipped_builds=""
skip() {
  name=$1
  shift
  echo "== skipped $name: $*"
  add_line "$name: not built"
  skipped_builds="$skipped_builds $name"
}

# Counts from ctest's own summary, which counts a skipped test among the
# passed ("100% tests passed, 0 tests failed out of 40") and a disabled one
# not at all, then lists both under "The following tests did not run:".
count_tests() {
  log=$1
  totals=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$' "$log" | tail -n 1)
  [ -n "$totals" ] || return 1
  failed=$(echo "$totals" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+)$/\1/')
  ran=$(echo "$totals" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+)$/\2/')
  skipped_run=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log" || true)
  disabled=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Disabled\)$' "$log" || true)
  passed=$((ran - failed - skipped_run))
  skipped=$((skipped_run + disabled))
}

build_and_test() {
  directory=$1
  shift
  mkdir -p "$directory"
  echo "== $directory: building${*:+ with $*}"
  if ! { cmake -S . -B "$directory" -DBUILD_TESTS=ON "$@" && cmake --build "$directory" -j "$jobs"; } \
         >"$directory/run-all.log" 2>&1; then
    tail -n 30 "$directory/run-all.log"
    add_line "$directory: build failed, no tests run (see $directory/run-all.log)"
    finish 1
  fi
  echo "== $directory: testing"
  status=0
  ctest --test-dir "$directory" --output-on-failure --no-tests=error -j "$jobs" \
      >"$directory/ctest.log" 2>&1 || status=$?
  if ! count_tests "$directory/ctest.log"; then
    tail -n 30 "$directory/ctest.log"
    add_line "$directory: ctest gave no counts (see $directory/ctest.log)"
    finish 1
  fi
  all_passed=$((all_passed + passed))
  all_failed=$((all_failed + failed))
  all_skipped=$((all_skipped + skipped))
  add_line "$directory: $passed passed, $failed failed, $skipped skipped"
  if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then
    sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$directory/ctest.log"
    echo "== $directory: the output of the failed tests is in $directory/ctest.log"
    finish 1
  fi
}

build_and_test build

if command -v clang++ >/dev/null 2>&1; then
  build_and_test build-clang -DCMAKE_CXX_COMPILER=clang++
else
  skip build-clang "install the Debian package clang"
fi

arm64_libraries=/usr/lib/aarch64-linux-gnu
if command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 && command -v qemu-aarch64 >/dev/null 2>&1 &&
   [ -e "$arm64_libraries/libgmp.so" ] && [ -e "$arm64_libraries/libprimesieve.so" ] &&
   [ -e "$arm64_libraries/libgtest.a" ]; then
  build_and_test build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
else
  skip build-aarch64 "install g++-aarch64-linux-gnu qemu-user, and after dpkg --add-architecture" \
       "arm64: libgmp-dev:arm64 libprimesieve-dev:arm64 libgtest-dev:arm64"
fi

if [ -n "$skipped_builds" ] && [ "${CI:-}" = true ]; then
  echo "== under CI every build must run; not built:$skipped_builds"
  finish 1
fi
finish 0
