#!/bin/bash
# The Debian package, checked the way a user meets it: built by CPack, clean under lintian and
# desktop-file-validate, then (as root) installed, run from /usr/bin under the X display this
# runs in, and removed without a trace. Usage: tests/package-test.sh BUILD_DIR
# Each of the two parts ends in a line "package test: passed: WHAT", or for the second
# "package test: skipped: WHAT: WHY", which make test counts.
set -euo pipefail
build=$(realpath "${1:-build}")
cd "$(dirname "$0")/.."
say() { echo "package test: $*"; }

rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >/dev/null
deb=$(ls "$build"/package/*.deb)
say "built $(basename "$deb")"

status=0
report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || status=$?
grep -v 'root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || { say "lintian found errors"; exit 1; }
say "lintian: no errors"

depends=$(dpkg-deb --field "$deb" Depends)
# The libraries the program links, found by dpkg-shlibdeps, and nothing it no longer uses.
for library in libx11-6 libxext6 libxinerama1 libwayland-client0; do
    grep -q "$library" <<<"$depends" || { say "Depends lacks $library: $depends"; exit 1; }
done
! grep -qE 'libsdl|libdecor' <<<"$depends" || { say "Depends names a library the program does not use: $depends"; exit 1; }
say "Depends: $depends"
description=$(dpkg-deb --field "$deb" Description)
expected="four coloured balls bouncing in a window
 One white window in which four balls of random colour, size and
 direction bounce off the edges until it is closed. Each ball is moved by
 its own thread; all four draw on one surface under one lock."
[ "$description" = "$expected" ] || { say "the description reads:"; echo "$description"; exit 1; }

contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb --extract "$deb" "$contents"
desktop-file-validate "$contents/usr/share/applications/pelotas.desktop"
icons="$contents/usr/share/icons/hicolor"
for size in 16 22 24 32 48 64 128 256; do
    pngcheck -q "$icons/${size}x$size/apps/pelotas.png"
    file "$icons/${size}x$size/apps/pelotas.png" | grep -q "$size x $size, 8-bit/color RGBA" ||
        { say "the ${size}-pixel icon is not a $size x $size RGBA picture"; exit 1; }
done
file "$icons/scalable/apps/pelotas.svg" | grep -q "SVG Scalable Vector Graphics image" ||
    { say "the scalable icon is not SVG"; exit 1; }
[ "$(find "$icons" -type f | wc -l)" -eq 9 ] || { say "icons other than the nine expected"; exit 1; }
zcat "$contents/usr/share/man/man6/pelotas.6.gz" | grep -q '^\.SH EXIT STATUS'
say "launcher, icons and manual page are sound"
say "passed: the package and what it holds"

what="installing, running and removing it"
if [ "$(id -u)" -ne 0 ]; then
    say "skipped: $what: not run as root"
    exit 0
fi
if dpkg-query -W -f='${Status}' pelotas 2>/dev/null | grep -q 'ok installed'; then
    say "skipped: $what: pelotas is installed here already"
    exit 0
fi
# Whatever happens from here on, the package does not stay behind. What apt and the tests
# print is shown only if they fail.
output=$(mktemp)
trap 'dpkg --remove pelotas >/dev/null 2>&1 || true; rm -rf "$contents" "$output"' EXIT
# Another apt at work (an automatic upgrade, say) holds the lock for a while: wait for it.
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -q "$deb" \
    >"$output" 2>&1 ||
    { cat "$output"; say "apt-get could not install the package"; exit 1; }
PELOTAS_BINARY=/usr/bin/pelotas "$build/tests/pelotas_e2e" \
    --gtest_filter='EndToEnd.Shows*:EndToEnd.TheWindowCarries*:WithoutDisplay.*' --gtest_brief=1 \
    >"$output" 2>&1 || { cat "$output"; say "the installed program failed its tests"; exit 1; }
dpkg --remove pelotas >/dev/null
if [ -e /usr/bin/pelotas ] || dpkg -L pelotas >/dev/null 2>&1; then
    say "pelotas left files behind after removal"
    exit 1
fi
say "installed, ran from /usr/bin and removed cleanly"
say "passed: $what"
