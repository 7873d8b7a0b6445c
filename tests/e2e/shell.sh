#!/usr/bin/env bash
# The command prompt and the lrzsz external protocols in the real binary.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 shell_e2e.py "$binary"
