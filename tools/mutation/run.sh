#!/bin/sh
# The mutation sweep: tools/mutation/run.sh [-j WORKERS] [--test-jobs N] [ID ...]
# (see tools/mutation/README.md).
exec /usr/bin/python3 "$(dirname "$0")/sweep.py" "$@"
