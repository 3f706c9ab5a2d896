# Cross-building for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) and the :arm64 libraries (libgmp-dev:arm64,
# libprimesieve-dev:arm64, libgtest-dev:arm64), the tests run under
# qemu-user:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Debian installs the :arm64 libraries beside this machine's, in
# /usr/lib/aarch64-linux-gnu; programs (pkg-config, parallel) are this
# machine's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config reads the .pc files of the arm64 packages, not this machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# The built tests and programs run under qemu-user (binfmt_misc may be
# missing, so nothing relies on the kernel to pick the emulator). Their
# loader and C library come from libc6:arm64, which the :arm64 libraries
# bring along, when it is installed: the cross compiler's own copy in
# /usr/aarch64-linux-gnu is another package, often of another version, and
# a program that gets the loader of one and the libc of the other hangs at
# its first fork.
find_program(QEMU_AARCH64 qemu-aarch64 REQUIRED)
if(EXISTS /lib/ld-linux-aarch64.so.1)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} -L /)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()
