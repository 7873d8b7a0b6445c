#!/usr/bin/env bash
# The real binary in tmux with a pseudo-terminal as COM2.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 terminal_e2e.py "$binary"
