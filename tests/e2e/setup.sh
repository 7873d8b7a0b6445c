#!/usr/bin/env bash
# Alt-U: a new text colour and download directory, saved, in force after a restart.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 setup_e2e.py "$binary"
