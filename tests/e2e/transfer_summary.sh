#!/usr/bin/env bash
# The real binary in tmux, lrzsz's sz at the far end of a pseudo-terminal: a
# second copy of a file keeps its extension, the summary stays after the run,
# and the bytes that start the automatic download never reach the screen.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 transfer_summary_e2e.py "$binary"
