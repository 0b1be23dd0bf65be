#!/usr/bin/env bash
# ctest's emulator for the Windows test programs: 32-bit Wine in the project's own prefix.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/env.sh"
exec wine "$@"
