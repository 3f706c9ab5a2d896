#!/bin/sh
# The man pages as man shows them on an 80-column terminal: no warning from
# man or groff (an undefined macro, a diversion left open), no line wider
# than the terminal, and a date in each .TH line, with the version of the
# build when SORVEK_VERSION names it.
# Usage: test_man_pages.sh PAGE ...
set -eu
if ! command -v man >/dev/null 2>&1; then
  echo "man is not installed: the pages are not rendered"
  exit 77
fi
scratch=$(mktemp -d /tmp/sorvek-man-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failed=0
for page in "$@"; do
  name=$(basename "$page")
  head -n 1 "$page" | grep -Eq '^\.TH [A-Z-]+ 1 [0-9]{4}-[0-9]{2}-[0-9]{2} ' ||
    { echo "FAIL: $name: its .TH line has no date"; failed=1; }
  # The version of project() in CMakeLists.txt, where the build names it.
  if [ -n "${SORVEK_VERSION:-}" ]; then
    head -n 1 "$page" | grep -Fq "\"sorvek $SORVEK_VERSION\"" ||
      { echo "FAIL: $name: its .TH line does not name sorvek $SORVEK_VERSION"; failed=1; }
  fi
  # The C locale keeps the rendering in ASCII, so that awk counts columns.
  LC_ALL=C MANWIDTH=80 man --warnings=all -l "$page" >"$scratch/page" 2>"$scratch/warnings" ||
    { echo "FAIL: $name: man exited with $?"; failed=1; }
  if [ -s "$scratch/warnings" ]; then
    echo "FAIL: $name: man warns:"
    cat "$scratch/warnings"
    failed=1
  fi
  awk -v name="$name" 'length > 80 { print "FAIL: " name ": line " NR " has " length " columns: " $0; bad = 1 }
                       END { exit bad }' "$scratch/page" || failed=1
done
[ "$failed" = 0 ] && echo "rendered at 80 columns: $*"
exit "$failed"
