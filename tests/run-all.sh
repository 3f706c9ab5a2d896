#!/bin/sh
# Builds sorvek and runs every test, once per compiler and target this
# machine has: g++ in build/, clang in build-clang/ when clang++ is
# installed, and 64-bit ARM in build-aarch64/ under qemu-user when the cross
# compiler, qemu-user and the :arm64 libraries are installed. It says what it
# skips; under CI (CI=true) a skipped build fails the run. The tests are
# required (-DBUILD_TESTS=ON), so that none is skipped unsaid. Exit status 0
# only when every build that ran passed all its tests.
# SORVEK_JOBS sets the number of parallel compile and test jobs (all cores
# by default).
set -eu
cd "$(dirname "$0")/.."
jobs=${SORVEK_JOBS:-$(nproc)}

skipped=""
skip() {
  echo "== skipped: $*"
  skipped="$skipped; $*"
}

build_and_test() {
  directory=$1
  shift
  echo "== $directory: $*"
  cmake -S . -B "$directory" -DBUILD_TESTS=ON "$@"
  cmake --build "$directory" -j "$jobs"
  ctest --test-dir "$directory" --output-on-failure -j "$jobs"
}

build_and_test build

if command -v clang++ >/dev/null 2>&1; then
  build_and_test build-clang -DCMAKE_CXX_COMPILER=clang++
else
  skip "clang (install the Debian package clang)"
fi

arm64_libraries=/usr/lib/aarch64-linux-gnu
if command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 && command -v qemu-aarch64 >/dev/null 2>&1 &&
   [ -e "$arm64_libraries/libgmp.so" ] && [ -e "$arm64_libraries/libprimesieve.so" ] &&
   [ -e "$arm64_libraries/libgtest.a" ]; then
  build_and_test build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
else
  skip "aarch64 under qemu-user (install g++-aarch64-linux-gnu qemu-user, and after" \
       "dpkg --add-architecture arm64: libgmp-dev:arm64 libprimesieve-dev:arm64" \
       "libgtest-dev:arm64)"
fi

if [ -n "$skipped" ]; then
  echo "== not built and tested${skipped#;}"
  if [ "${CI:-}" = true ]; then
    echo "== under CI every build must run"
    exit 1
  fi
fi
echo "== every build that ran passed all its tests"
