#!/usr/bin/env bash
# What the binary does with its arguments before it takes over the terminal.
set -euo pipefail
binary=$(realpath "$1")
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$binary" --version) || fail "--version exited $?"
[ "$out" = "Zorvik Version 1.20" ] || fail "--version printed: $out"

out=$("$binary" --help) || fail "--help exited $?"
grep -q "^Usage: zorvik" <<<"$out" || fail "--help has no usage line"
grep -q "Alt-X exit" <<<"$out" || fail "--help lists no keys"

rc=0
err=$("$binary" --no-such-switch 2>&1 >/dev/null) || rc=$?
[ "$rc" -eq 2 ] || fail "an unknown argument exited $rc, not 2"
grep -q 'unknown argument "--no-such-switch"' <<<"$err" || fail "no message: $err"
grep -q "^Usage: zorvik" <<<"$err" || fail "no usage after an unknown argument"
echo "command line: ok"
