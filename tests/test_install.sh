#!/bin/sh
# cmake --install into a fresh prefix: the three programs and their man pages
# land in bin/ and share/man/man1/, and the installed programs run from
# there, the range runner with the sorvek installed beside it.
# Usage: test_install.sh CMAKE BUILD_DIR SOURCE_DIR
set -eu
cmake=$1 build=$2 source=$3
scratch=$(mktemp -d /tmp/sorvek-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for program in sorvek sorvek-verify sorvek-range; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
for page in sorvek.1 sorvek-verify.1 sorvek-range.1; do
  cmp -s "$source/man/$page" "$prefix/share/man/man1/$page" ||
    fail "share/man/man1/$page is not the man page"
done

cd "$scratch"
line='141*2^640+1 | 11^2^639+8^2^639'
"$prefix/bin/sorvek" 141 141 640 >search.out || fail "sorvek exited with $?"
grep -qF "$line" search.out || fail "sorvek did not report $line"
"$prefix/bin/sorvek-verify" >verify.out || fail "sorvek-verify exited with $?"
grep -qxF "$line: ok, xGF(639,11,8)" verify.out || fail "sorvek-verify did not verify $line"

SORVEK_RANGE_CHUNK_BLOCKS=1 "$prefix/bin/sorvek-range" 0 600000 640 -j 2 >range.out ||
  fail "sorvek-range exited with $?"
grep -qx '100.00% total candidates (300000).' range.out || fail "sorvek-range printed no summary"
grep -qF "'$prefix/bin/sorvek' 1 524287 640" sorvek-range-1-599999-640/joblog ||
  fail "sorvek-range did not run the sorvek installed beside it"
echo "installed and ran: sorvek, sorvek-verify, sorvek-range, and their man pages"
