#!/usr/bin/env bash
# Test of the Windows installer under Wine: build-windows/TavrinBackup-setup.exe run silently
# into its default folder (one of the user's own) and into a folder of the user's choice
# (/S /D=...), the installed folder and the Start-menu entry checked, the installed program's
# window started once from that entry on a real X display, an installation over it that keeps
# the user's backup.ini, and the uninstaller, which leaves backup.ini and the backup folder.
#
# Usage: windows_install.sh <Windows build folder> <output folder>
# Exits 77 (skipped) where it cannot run: no Xvfb, no Wine.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=desktop_helpers.sh
. "$here/desktop_helpers.sh"
take_folders "$@"

for tool in Xvfb openbox xdotool import wine wineserver; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
setup=$build/TavrinBackup-setup.exe
[ -f "$setup" ] || fail "$setup has not been built"

work=$(mktemp -d /tmp/tavrin-wine-install-XXXXXX)
xvfb_pid=""
wm_pid=""
cleanup() {
  stop_wine
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

start_display
boot_wine_prefix "$work/prefix"
drive_c=$WINEPREFIX/drive_c
cp "$setup" "$drive_c/TavrinBackup-setup.exe"

# Runs a Windows command line through the system's shell and waits for the program it starts
# (the installer's /D= must stand unquoted at the end, blanks and all).
run_windows() { timeout 120 wine cmd /c "start /wait $1" </dev/null >/dev/null 2>&1; }

app="$drive_c/Tavrin Test/Backup"
app_win='C:\Tavrin Test\Backup'
menu_entry() { find "$drive_c/users" -path '*Start Menu/Programs/Tavrin Backup.lnk' 2>/dev/null | head -n 1; }

# --- the default folder is the user's own, so no administrator rights are needed ------------
run_windows "C:\\TavrinBackup-setup.exe /S" || fail "the installation into the default folder failed"
default=$(find "$drive_c/users" -path '*AppData/Local/Programs/TavrinBackup/TavrinBackup.exe' | head -n 1)
[ -n "$default" ] || fail "default: not installed into the user's own folder of programs"
echo "default folder of the user's own: ok"

# --- a silent installation into the folder given ---------------------------------------------
run_windows "C:\\TavrinBackup-setup.exe /S /D=$app_win" || fail "the installer failed"
for f in TavrinBackup.exe zip/zip.exe tavrin.ico Uninstall.exe backup.ini; do
  [ -f "$app/$f" ] || fail "install: no $f in the installed folder: $(ls -R "$app" 2>&1)"
done
cmp -s "$app/TavrinBackup.exe" "$build/app/TavrinBackup.exe" || fail "install: another program"
cmp -s "$app/zip/zip.exe" "$build/app/zip/zip.exe" || fail "install: another zip program"
[ "$(cat "$app/backup.ini")" = "$(printf '[Setup]\r\nLocationBackup=C:\\\r\nDatabase=\r')" ] ||
  fail "install: the first settings are $(cat -A "$app/backup.ini")"
lnk=$(menu_entry)
[ -n "$lnk" ] || fail "install: no Start-menu entry"
grep -a -q -i 'TavrinBackup.exe' "$lnk" || fail "install: the Start-menu entry names no program"
echo "installed: ok"

# --- the installed program, started from its Start-menu entry --------------------------------
timeout 30 wine start /unix "$lnk" </dev/null >/dev/null 2>&1
win=$(wait_window "Tavrin Backup Program" 200) || fail "run: the window did not open"
sleep 0.5
import -window "$win" "$out/windows-installed-window.png" 2>/dev/null
geometry=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ { print $2 }')
[ "$geometry" = 431x194 ] || fail "run: the client area is $geometry, not 431x194"
xdotool search --onlyvisible --name '^Tavrin$' >/dev/null 2>&1 && fail "run: a message box at start"
click "$win" 372 152  # Exit
# The installed program's process (its path names the test's own folder).
running() { pgrep -f 'Tavrin Test.Backup.TavrinBackup\.exe' >/dev/null; }
for _ in $(seq 50); do running || break; sleep 0.1; done
running && fail "run: Exit did not end the program"
echo "installed program runs: ok"

# --- installed again over it: the user's settings and backups stay ---------------------------
printf '[Setup]\r\nLocationBackup=E:\\\r\nDatabase=C:\\Toys\\toys.mde\r\n' > "$app/backup.ini"
cp "$app/backup.ini" "$work/settings"
mkdir -p "$app/backup"
echo archive > "$app/backup/TL_TAVRIN_1_1_2026_9_0.ZIP"
run_windows "C:\\TavrinBackup-setup.exe /S /D=$app_win" || fail "the second installation failed"
cmp -s "$app/backup.ini" "$work/settings" || fail "again: backup.ini was replaced: $(cat -A "$app/backup.ini")"
[ -f "$app/TavrinBackup.exe" ] && [ -f "$app/zip/zip.exe" ] || fail "again: the program is missing"
echo "installed again, settings kept: ok"

# --- uninstalled: what was installed goes, the settings and the backups stay ---------------------
lnk=$(menu_entry)
timeout 120 wine "$app_win\\Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
# The uninstaller runs from a copy of itself and ends after the program that started it.
for _ in $(seq 300); do [ -e "$app/Uninstall.exe" ] || break; sleep 0.1; done
for f in TavrinBackup.exe zip/zip.exe zip tavrin.ico Uninstall.exe; do
  [ ! -e "$app/$f" ] || fail "uninstall: $f is still there"
done
cmp -s "$app/backup.ini" "$work/settings" || fail "uninstall: backup.ini did not stay"
[ -f "$app/backup/TL_TAVRIN_1_1_2026_9_0.ZIP" ] || fail "uninstall: the backup folder did not stay"
[ -z "$(menu_entry)" ] || fail "uninstall: the Start-menu entry is still there"
echo "uninstalled, settings and backups kept: ok"
