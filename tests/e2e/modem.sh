#!/usr/bin/env bash
# The real binary in tmux with the built-in modem on COM2, calling a local board.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 modem_e2e.py "$binary"
