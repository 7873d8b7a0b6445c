#!/usr/bin/env bash
# Two real binaries over a pseudo-terminal pair: a SEAlink batch upload.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 sealink_e2e.py "$binary"
