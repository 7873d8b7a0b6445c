#!/usr/bin/env bash
# The real binary in tmux on a fresh home, the far end of a pseudo-terminal
# running lrzsz's sz: the automatic Zmodem download lands in ~/Downloads.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 download_e2e.py "$binary"
