#!/usr/bin/env bash
# Boxes a key closes, the Message Hold setting, the command prompt's line keys and
# a failed program's output kept on screen until a key, in the real binary.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 ux_e2e.py "$binary"
