#!/bin/sh
# make bench: runs the benchmark driver against the release build.
exec python3 "$(dirname "$0")/bench.py" "${1:-build}"
