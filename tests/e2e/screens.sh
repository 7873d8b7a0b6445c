#!/usr/bin/env bash
# Help, line status and chat in the real binary at 80 x 25, over a pseudo-terminal.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 screens_e2e.py "$binary"
