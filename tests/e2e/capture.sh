#!/usr/bin/env bash
# The real binary in tmux with a pseudo-terminal as COM2: capture, scroll-back, screen file.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 capture_e2e.py "$binary"
