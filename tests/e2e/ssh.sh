#!/usr/bin/env bash
# The real binary in tmux calling a board behind a test-started sshd over SSH.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 ssh_e2e.py "$binary"
