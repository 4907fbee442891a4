#!/usr/bin/env bash
# End-to-end test of the Windows program under Wine, on a real X display, as a member of staff
# uses it.
#
# Puts the built application folder on drive C of a Wine prefix of the test's own, starts the
# program under Xvfb with a small window manager, maps tmpfs mounts as the memory sticks E: and
# F:, and drives the window with the mouse and keyboard:
#   0. a first start without settings: the critical box about the missing file, then the window;
#   0b. a fresh install's "Backup Data" with no stick chosen: the drive list's c:\ is refused as
#      this computer's own disk, the box names the copy kept in the local backup folder, and no
#      success box follows;
#   1. a database path typed in and the stick chosen, "Save Settings": the confirmation box, and
#      backup.ini written in the ANSI code page, the stick as the drive list gives it ("e:\");
#   2. "Backup Data": the success box naming e:\backup, and the archive on the stick, tested
#      with unzip -t and compared with the database;
#   3. the stick pulled out while the window is open, then "Backup Data": the box says that the
#      stick is not present;
#   4. a stick too small for the archive, its long label whole in the drive list's tooltip: the
#      critical box, and nothing half-written on it;
#   5. "Exit" while zip works: the program ends at once and zip finishes its archive.
# Screenshots of the window and of each message box go to the output folder.
#
# Usage: windows_backup.sh <Windows build folder> <output folder>
# Exits 77 (skipped) where it cannot run: not root (the sticks are tmpfs mounts), no Xvfb, no
# Wine.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=desktop_helpers.sh
. "$here/desktop_helpers.sh"
take_folders "$@"

[ "$(id -u)" -eq 0 ] || skip "needs root to mount a tmpfs as the memory stick"
for tool in Xvfb openbox xdotool xclip import convert unzip iconv wine wineserver; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
for f in app/TavrinBackup.exe app/zip/zip.exe tests/slow_zip.exe tests/window_text.exe; do
  [ -f "$build/$f" ] || fail "$build/$f has not been built"
done

work=$(mktemp -d /tmp/tavrin-wine-e2e-XXXXXX)
xvfb_pid=""
wm_pid=""
app_pid=""
sticks=()
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  stop_wine
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  for s in "${sticks[@]}"; do umount "$s" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

start_display
boot_wine_prefix "$work/prefix"
drive_c=$WINEPREFIX/drive_c

# The application folder, with a blank in its name.
app="$drive_c/Tavrin Backup"
mkdir -p "$app/zip"
cp "$build/app/TavrinBackup.exe" "$app/"
cp "$build/app/zip/zip.exe" "$app/zip/"

# A stick: a tmpfs of the given size with a volume label, mapped as a drive letter.
make_stick() {
  stick="$work/stick-$1"
  mkdir -p "$stick"
  mount -t tmpfs -o "size=$2" "tavrin-$1" "$stick" || skip "cannot mount a tmpfs"
  sticks+=("$stick")
  printf '%s\n' "$3" > "$stick/.windows-label"
  ln -s "$stick" "$WINEPREFIX/dosdevices/$4:"
  stop_wine  # the next program starts with a Wine that knows the new drive
}

# Starts the program from its own folder, as its Start-menu entry does.
start_tool() {
  (cd "$app" && exec wine "C:\\Tavrin Backup\\TavrinBackup.exe" </dev/null >/dev/null 2>&1) &
  app_pid=$!
}

# Waits for the window, up to a minute and a half (a Wine that was stopped boots again first,
# which takes long on a busy machine); closes the box about a missing settings file first when
# there is one.
open_window() {
  local box
  for _ in $(seq 900); do
    win=$(xdotool search --onlyvisible --name "^Tavrin Backup Program\$" 2>/dev/null | tail -n 1)
    [ -n "$win" ] && { sleep 0.5; return 0; }
    box=$(xdotool search --onlyvisible --name "^Tavrin\$" 2>/dev/null | tail -n 1)
    [ -n "$box" ] && close_box "$box"
    sleep 0.1
  done
  fail "$1: the window did not open"
}

# Puts a path into the text box (client 16,40 .. 337,59): pasted, as the keyboard map of the
# display has no keys for letters such as ü. Wine takes what the X clipboard holds a moment
# late on a busy machine, and a paste before then pastes nothing: the box's text is selected
# and copied back (over a mark, which stays when nothing was selected), and the path is
# pasted again until the box holds it, each try waiting longer (bounded).
enter_path() {
  local got try wait
  for try in $(seq 12); do
    wait="$((try / 5)).$((try * 2 % 10))"  # 0.2 s, 0.4 s, ... 2.4 s
    click "$1" 150 49
    xdotool key --clearmodifiers End shift+Home BackSpace
    printf '%s' "$2" | xclip -selection clipboard
    sleep "$wait"
    xdotool key --clearmodifiers ctrl+v
    sleep "$wait"
    printf '%s' '<mark>' | xclip -selection clipboard
    xdotool key --clearmodifiers End shift+Home ctrl+c End
    for _ in $(seq 30); do
      got=$(xclip -selection clipboard -o 2>/dev/null | tr -d '\r')
      [ "$got" != '<mark>' ] && break
      sleep 0.1
    done
    [ "$got" = "$2" ] && return 0
  done
  fail "the path $2 did not reach the text box (it holds '$got')"
}

# Chooses a drive in the drive list (client 264,64 .. 345,85) by its letter, reached with the
# keyboard from the text box (Tab to "...", Tab to the list), as a user may: a click that opens
# the list races its Escape on a busy machine, and a list left open swallows the next click.
choose_drive() {
  click "$1" 150 49
  xdotool key --clearmodifiers Tab Tab
  sleep 0.2
  xdotool key "$2"
  sleep 0.3
}

# What the open message box says ("box") or the tooltip shown now ("tip"), as Windows holds
# the text.
window_text() { wine "$build/tests/window_text.exe" "$1" </dev/null 2>/dev/null | tr -d '\r'; }

# Presses a button and waits for its message box; leaves its id in $box and its icon in
# $box_kind (with $4, the kind the step expects, looked for until the box has been drawn), with
# screenshots named after the step.
press_for_box() {
  click "$1" "$2" 152
  box=$(wait_window "Tavrin" 300) || fail "$3: no message box"
  sleep 0.3
  box_kind=$(box_kind_of "$box" "$out/windows-$3-box.png" "${4:-}")
  shot "windows-$3-message"
}

make_stick ok 64m STICK e

# --- 0: no settings file: the program says so, then opens ------------------------------------
start_tool
box=$(wait_window "Tavrin" 900) || fail "first start: no message about the missing settings file"
sleep 0.3
[ "$(box_kind_of "$box" "$out/windows-first-start-box.png" critical)" = critical ] ||
  fail "first start: not a critical box"
close_box "$box"
win=$(wait_window "Tavrin Backup Program") || fail "first start: the window did not open"
sleep 0.5
shot windows-first-start-window
import -window "$win" "$out/windows-window.png" 2>/dev/null
geometry=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ { print $2 }')
[ "$geometry" = 431x194 ] || fail "first start: the client area is $geometry, not 431x194"
press_exit "$win" "first start"
[ ! -e "$app/backup.ini" ] || fail "first start: a settings file was made without a save"
echo "first start without settings: ok"

# --- 0b: a fresh install: "Backup Data" with no stick chosen ---------------------------------
# The drive list starts on c:\, the disk that holds the database: the run packs the database,
# refuses the drive, and names the copy it kept on this computer.
mkdir -p "$drive_c/Tavrin Daten"
head -c 300000 /dev/urandom > "$drive_c/Tavrin Daten/fresh.mde"
start_tool
open_window "no stick"
enter_path "$win" 'C:\Tavrin Daten\fresh.mde'
press_for_box "$win" 60 no-stick critical
[ "$box_kind" = critical ] || fail "no stick: no critical box"
said=$(window_text box)
case "$said" in
  'No memory stick is chosen: '[cC]':\ is this computer'"'"'s own disk, and a backup there would be lost with the computer, so nothing was copied to it. Please put the memory stick in, choose it under Memory Stick Drive and press "Backup Data" again. A copy of this backup was kept on this computer: C:\Tavrin Backup\backup\TL_TAVRIN_'*.ZIP) ;;
  *) fail "no stick: the box says: $said" ;;
esac
kept=${said##*: C:\\}
kept="$drive_c/${kept//\\//}"
[ -f "$kept" ] || fail "no stick: the copy the box names is not there: $kept"
close_box "$box"
! wait_window "Tavrin" 20 >/dev/null || fail "no stick: another box followed the refusal"
press_exit "$win" "no stick"
[ -z "$(find "$drive_c" -maxdepth 1 -iname backup)" ] || fail "no stick: a backup folder was made in C:\\"
rm -rf "$app/backup" "$app/backup.ini"  # a fresh install again for the steps below
echo "no stick chosen on a fresh install: ok"

# --- 1: Save Settings ------------------------------------------------------------------------
mkdir -p "$drive_c/Tavrin Daten"
db="$drive_c/Tavrin Daten/Spielzeug Bücherei.mde"
{ head -c 2000000 /dev/urandom; seq 1 200000; } > "$db"
db_win='C:\Tavrin Daten\Spielzeug Bücherei.mde'
start_tool
open_window "save"
enter_path "$win" "$db_win"
choose_drive "$win" e
shot windows-save-window
press_for_box "$win" 292 saved information
[ "$box_kind" = information ] || fail "save: no confirmation"
close_box "$box"
[ -f "$app/backup.ini" ] || fail "save: no backup.ini"
# The drive list's text is "e: [STICK]": the stick is its first two characters and "\".
tr -d '\r' < "$app/backup.ini" | grep -a -q -x -F 'LocationBackup=e:\' ||
  fail "save: backup.ini lacks the stick e:\\: $(cat -A "$app/backup.ini")"
# The ANSI code page (1252 for an English or German system): ü is the one byte 0xFC, not UTF-8.
acp=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
  tr -d '\r' | awk '$1 == "ACP" { print $NF }')
iconv -f "CP${acp:-1252}" -t UTF-8 "$app/backup.ini" | tr -d '\r' | grep -q -x -F "Database=$db_win" ||
  fail "save: backup.ini lacks the database path in the ANSI code page: $(od -c "$app/backup.ini" | head)"
echo "save settings: ok"

# --- 2: Backup Data --------------------------------------------------------------------------
press_for_box "$win" 60 normal information
[ "$box_kind" = information ] || fail "backup: the run ended with a critical box"
said=$(window_text box)
case "$said" in
  "You file has been successfully transferred from the toy library computer to e:\backup , and backed up to  C:\Tavrin Backup\backup\TL_TAVRIN_"*.ZIP) ;;
  *) fail "backup: the success box says: $said" ;;
esac
close_box "$box"
shot windows-normal-after
press_exit "$win" "backup"
local_archive=$(ls "$app"/backup/TL_TAVRIN_*.ZIP 2>/dev/null | head -n 1)
[ -n "$local_archive" ] || fail "backup: no time-stamped archive in the local backup folder"
stick_folder=$(find "$stick" -mindepth 1 -maxdepth 1 -iname backup | head -n 1)
[ -n "$stick_folder" ] || fail "backup: no backup folder on the stick"
stick_archive=$(ls "$stick_folder"/TL_TAVRIN_*.ZIP 2>/dev/null | head -n 1)
[ -n "$stick_archive" ] || fail "backup: no archive on the stick: $(ls -R "$stick")"
cmp -s "$app/backup.ini" "$stick_folder/backup.ini" || fail "backup: the settings file on the stick differs"
unzip -tq "$stick_archive" >/dev/null || fail "backup: the archive on the stick does not test clean"
unzip -p "$stick_archive" | cmp -s - "$db" || fail "backup: the archive on the stick does not hold the database"
echo "normal backup: ok ($(basename "$stick_archive"))"

# --- 3: the stick pulled out while the window is open ----------------------------------------
# The stick's folder goes with it, and Wine's drive E: is left pointing at nothing; Wine still
# lists the drive, with its label, as a PC would not.
pulled=$stick
start_tool
open_window "pulled"
umount "$pulled" || fail "pulled: cannot unmount the stick"
rmdir "$pulled"
press_for_box "$win" 60 pulled critical
[ "$box_kind" = critical ] || fail "pulled: a stick pulled out gave no critical box"
said=$(window_text box)
case "$said" in
  "The memory stick e:\ is not present. Please insert it, choose it under Memory Stick Drive and try again."*) ;;
  *) fail "pulled: the box does not say that the stick is not present: $said" ;;
esac
close_box "$box"
press_exit "$win" "pulled"
[ ! -e "$pulled" ] || fail "pulled: something was written where the stick was: $(ls -AR "$pulled")"
echo "stick pulled out while the window is open: ok"

# --- 4: a stick too small, with a long label -------------------------------------------------
make_stick small 256k "KINGSTON DT" f
small=$stick
big="$drive_c/Tavrin Daten/big.mde"
head -c 3000000 /dev/urandom > "$big"
start_tool
open_window "small"
enter_path "$win" 'C:\Tavrin Daten\big.mde'
choose_drive "$win" f
# The closed box cuts the label; resting the mouse on it shows the whole text.
xdotool mousemove --window "$win" 300 74
tip=""
for _ in $(seq 30); do
  tip=$(window_text tip) && [ -n "$tip" ] && break
  sleep 0.1
done
shot windows-small-tip
# Below the drive's text, the tooltip tells the stick's last backup: this one has none.
want_tip="f: [KINGSTON DT]
No backup on this stick yet."
[ "$tip" = "$want_tip" ] || fail "small: the drive list's tooltip is '$tip', not the whole text and the stick's last backup"
press_for_box "$win" 60 small critical
[ "$box_kind" = critical ] || fail "small: a stick too small gave no critical box"
close_box "$box"
press_exit "$win" "small"
[ -z "$(find "$small" -name 'TL_TAVRIN_*' -o -name '.*tmp*')" ] ||
  fail "small: a partial archive is on the small stick: $(ls -AR "$small")"
echo "stick too small: ok"

# --- 5: Exit while zip works -----------------------------------------------------------------
mv "$app/zip/zip.exe" "$app/zip/zip.real.exe"
cp "$build/tests/slow_zip.exe" "$app/zip/zip.exe"
rm -f "$app/backup/Tavrinv5.zip"
start_tool
open_window "exit"
click "$win" 60 152
# The zip program of this test's application folder: the slow one, then the real one it starts.
zip_pids() { pgrep -f 'Tavrin Backup.zip.zip\.(real\.)?exe'; }
zipping() { zip_pids >/dev/null; }
# Until the run has started it (it saves the settings and looks at the stick first), bounded.
for _ in $(seq 300); do zipping && break; sleep 0.1; done
zipping || fail "exit: zip is not running"
# Held still while the program ends, so that on a busy machine zip cannot finish first and
# look as though it had ended with the program; let go once the program has ended.
held=$(zip_pids | tr '\n' ' ')
# shellcheck disable=SC2086
kill -STOP $held
shot windows-exit-busy
press_exit "$win" "exit"
zipping || fail "exit: zip ended with the program"
# shellcheck disable=SC2086
kill -CONT $held
for _ in $(seq 600); do zipping || break; sleep 0.1; done
unzip -p "$app/backup/Tavrinv5.zip" | cmp -s - "$big" || fail "exit: zip did not finish its archive"
echo "exit while zip works: ok"
echo "screenshots in $out"
