#!/usr/bin/env bash
# VT mode on a direct line: bash on the far end of a pseudo-terminal, as on a
# serial console.
set -euo pipefail
binary=$(realpath "$1")
command -v bash >/dev/null || { echo "vt e2e: bash not installed, skipped"; exit 0; }
cd "$(dirname "$0")"
exec python3 vt_e2e.py "$binary"
