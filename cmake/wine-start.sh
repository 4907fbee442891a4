#!/usr/bin/env bash
# Test fixture: makes the Wine prefix of the Windows tests (once), and starts its wineserver
# persistent and boots the prefix, so that each test program starts in a few milliseconds.
# Every Wine process started here is cut off from the caller's output, so none of them can hold
# ctest's pipe open after this script ends.
#
# wine-start.sh PREFIX [win32]: with win32, a prefix of 32-bit Windows (the 32-bit programs'
# tests); without, one of 64-bit Windows.
set -euo pipefail
prefix=$1
arch=${2:-win64}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= WINEARCH=$arch
if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
  echo "Wine is not installed (scripts/setup-debian.sh installs it)" >&2
  exit 1
fi
mkdir -p "$prefix"
# What the prefix was made with: Wine's version, the parts of Wine installed (a 64-bit prefix
# made before Wine's 32-bit part was installed does not start afterwards) and the kind of
# Windows.
made_with="$arch $(wine --version 2>/dev/null) $(ls -d /usr/lib/wine/* /usr/lib/*-linux-gnu/wine 2>/dev/null | tr '\n' ' ')"
# A prefix left half-made by an interrupted boot, or made by another Wine, is made again.
if [ "$(cat "$prefix/.tavrin-ready" 2>/dev/null)" != "$made_with" ]; then
  rm -f "$prefix/.tavrin-ready"
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$prefix"
  mkdir -p "$prefix"
fi
setsid wineserver -p </dev/null >/dev/null 2>&1 || true  # one may run already
if [ ! -f "$prefix/.tavrin-ready" ]; then
  echo "booting the Wine prefix $prefix"
  # (A boot that fails is told below, by the prefix it left.)
  timeout 240 setsid wineboot -i </dev/null >/dev/null 2>&1 || true
  # The test programs make windows (the main window, labels, the file dialogs) with no X
  # display: Wine's graphics driver that draws nowhere lets them, where the X driver would
  # refuse. The desktop takes its driver when it starts, so the server starts again after this.
  timeout 60 setsid wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
    </dev/null >/dev/null 2>&1 || true
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  # The ended server has written the prefix's registry, which names its kind.
  if ! grep -q -x "#arch=$arch" "$prefix/system.reg" 2>/dev/null; then
    echo "Wine could not make a $arch prefix in $prefix (scripts/setup-debian.sh installs Wine," \
      "and its 32-bit part, wine32, that a win32 prefix needs)" >&2
    exit 1
  fi
  setsid wineserver -p </dev/null >/dev/null 2>&1 || true
  echo "$made_with" >"$prefix/.tavrin-ready"
fi
timeout 120 setsid wineboot </dev/null >/dev/null 2>&1
# A test program that crashes must fail its test: without a debugger to start, the crash ends
# it with the exception's code (the debugger Wine starts by default ends it with 0), and no
# dialog waits for a click.
timeout 60 setsid wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
  /v Debugger /f </dev/null >/dev/null 2>&1 || true
timeout 60 setsid wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD \
  /d 0 /f </dev/null >/dev/null 2>&1 || true
echo "Wine prefix ready: $prefix"
