#!/usr/bin/env bash
# VT mode shows a byte stream as tmux itself does.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 vt_reference_e2e.py "$binary"
