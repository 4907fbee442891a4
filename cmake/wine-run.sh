#!/usr/bin/env bash
# Runs a Windows program under Wine, in the build's own Wine prefix (TAVRIN_WINEPREFIX, made
# and booted by the test fixture; by default wine/ beside the program's build folder).
# Standard input comes from /dev/null, so Wine never waits for a terminal.
set -euo pipefail
export WINEPREFIX=${TAVRIN_WINEPREFIX:-${WINEPREFIX:-$PWD/wine}}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@" </dev/null
