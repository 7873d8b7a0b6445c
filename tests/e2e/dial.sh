#!/usr/bin/env bash
# The real binary in tmux dialing three marked directory entries through the
# built-in modem: a refused port, a host that never answers, a local board.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 dial_e2e.py "$binary"
