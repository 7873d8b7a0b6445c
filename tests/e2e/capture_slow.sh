#!/usr/bin/env bash
# The real binary in tmux with a pseudo-terminal as COM2: captured text is on disk
# within a second on a slow line and after a stream, and survives SIGKILL.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 capture_slow_e2e.py "$binary"
