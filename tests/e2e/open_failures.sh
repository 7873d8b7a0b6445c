#!/usr/bin/env bash
# A device that cannot be opened says which and why: a second copy on the same
# line, a missing device, the UUCP lock file taken and given back.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")"
exec python3 open_failures_e2e.py "$binary"
