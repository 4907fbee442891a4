#!/usr/bin/env bash
# Test fixture: ends the wineserver of the Windows tests' prefix, and every Wine process in it.
prefix=$1
WINEPREFIX=$prefix timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
exit 0
