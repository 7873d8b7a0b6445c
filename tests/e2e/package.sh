#!/usr/bin/env bash
# The Debian package made from this build tree: the files a Linux user looks for,
# the libraries it needs named, and the program runs from it.
set -euo pipefail
binary=$(realpath "$1")
build=$(dirname "$binary")
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
fi
debs=("$work"/out/zorvik_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single package in: $(ls "$work/out")"
deb=${debs[0]}

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for want in ./usr/bin/zorvik ./usr/share/man/man1/zorvik.1 \
  ./usr/share/doc/zorvik/examples/zsend ./usr/share/doc/zorvik/examples/zrecv \
  ./usr/share/doc/zorvik/examples/ysend ./usr/share/doc/zorvik/examples/yrecv; do
  grep -qx -- "$want" <<<"$files" || fail "the package has no $want; it has:"$'\n'"$files"
done
# Nothing of the tests or the build tree goes along.
if grep -E 'test|bench|fuzz|CMake' <<<"$files"; then fail "build or test files in the package"; fi

[ "$(dpkg-deb -f "$deb" Package)" = zorvik ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libncursesw6 libtelnet; do
  grep -q "$lib" <<<"$depends" || fail "Depends has no $lib: $depends"
done

dpkg-deb -x "$deb" "$work/root"
out=$("$work/root/usr/bin/zorvik" --version) || fail "zorvik --version from the package exited $?"
[ "$out" = "Zorvik Version 1.20" ] || fail "zorvik --version from the package printed: $out"
[ -L "$work/root/usr/share/doc/zorvik/examples/ysend" ] || fail "ysend is no longer a link"
[ -x "$work/root/usr/share/doc/zorvik/examples/zsend" ] || fail "zsend is not executable"

# The manual page renders without a complaint from the formatter.
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$work/root/usr/share/man/man1/zorvik.1" 2>&1)
  [ -z "$warnings" ] || fail "groff: $warnings"
fi
echo "package: ok"
