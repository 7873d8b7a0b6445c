#!/usr/bin/env bash
# A 1 MiB paste into the real binary over a pseudo-terminal to an echoing far end,
# and into a far end that has stopped reading.
set -euo pipefail
binary=$(realpath "$1")
command -v socat >/dev/null || { echo "paste e2e: socat not installed, skipped"; exit 0; }
cd "$(dirname "$0")"
exec python3 paste_e2e.py "$binary"
