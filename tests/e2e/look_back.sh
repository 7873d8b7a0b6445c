#!/usr/bin/env bash
# Alt-K opens at the newest page and Home reaches the oldest; Alt-W writes UTF-8
# and names its file, in the real binary.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 look_back_e2e.py "$binary"
