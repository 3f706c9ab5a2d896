#!/bin/sh
# cmake --install into a fresh prefix: the three programs and their man pages
# land in bin/ and share/man/man1/, and the installed programs run from
# there, the range runner with the sorvek installed beside it.
# Usage: test_install.sh CMAKE BUILD_DIR SOURCE_DIR [EMULATOR WORD ...]
# A cross build gives the emulator that runs its programs (qemu-user and its
# options), since the kernel may have no binfmt_misc entry for them.
set -eu
cmake=$1 build=$2 source=$3
shift 3
emulator="$*"
scratch=$(mktemp -d /tmp/sorvek-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for program in sorvek sorvek-any sorvek-verify sorvek-range; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
for page in sorvek.1 sorvek-any.1 sorvek-verify.1 sorvek-range.1; do
  cmp -s "$source/man/$page" "$prefix/share/man/man1/$page" ||
    fail "share/man/man1/$page is not the man page"
done

cd "$scratch"
line='141*2^640+1 | 11^2^639+8^2^639'
$emulator "$prefix/bin/sorvek" 141 141 640 >search.out || fail "sorvek exited with $?"
grep -qF "$line" search.out || fail "sorvek did not report $line"
any_line='361*2^100+1 | 5^2^99+1'
$emulator "$prefix/bin/sorvek-any" 361 361 100 >any.out || fail "sorvek-any exited with $?"
grep -qF "$any_line" any.out || fail "sorvek-any did not report $any_line"
$emulator "$prefix/bin/sorvek-verify" >verify.out || fail "sorvek-verify exited with $?"
grep -qxF "$line: ok, xGF(639,11,8)" verify.out || fail "sorvek-verify did not verify $line"
grep -qxF "$any_line: ok, GF(99,5)" verify.out || fail "sorvek-verify did not verify $any_line"

# sorvek-range has parallel run the installed sorvek itself, which no
# emulator prefix can reach: under an emulator that needs the kernel to run
# the target's programs.
if [ -n "$emulator" ] && ! "$prefix/bin/sorvek" --version >/dev/null 2>&1; then
  echo "installed and ran: sorvek, sorvek-any, sorvek-verify, and their man pages;" \
       "skipped: sorvek-range, since this kernel cannot run the target's programs without $emulator"
  exit 77
fi
SORVEK_RANGE_CHUNK_BLOCKS=1 $emulator "$prefix/bin/sorvek-range" 0 600000 640 -j 2 >range.out ||
  fail "sorvek-range exited with $?"
grep -qx '100.00% total candidates (300000).' range.out || fail "sorvek-range printed no summary"
grep -qF "'$prefix/bin/sorvek' 1 524287 640" sorvek-range-1-599999-640/joblog ||
  fail "sorvek-range did not run the sorvek installed beside it"
echo "installed and ran: sorvek, sorvek-any, sorvek-verify, sorvek-range, and their man pages"
