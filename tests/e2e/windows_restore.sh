#!/usr/bin/env bash
# End-to-end test of the Windows restore program under Wine, on a real X display, on a new
# computer: nothing of the tool's settings there yet, and a memory stick that holds a backup.
#
# Puts TavrinRestore.exe into an application folder on drive C of a Wine prefix of the test's
# own (whose only drives are C: and the stick E:, a tmpfs mount, as on a PC), starts it under
# Xvfb with a small window manager and drives it with the keyboard. The stick's Backup folder
# holds an archive made by zip.exe and the backup.ini of the computer it came from, which names
# C:\Tavrin\Tavrinv7.mde; C:\Tavrin is not there yet.
#   1. Enter, and Enter (Yes) on the confirmation, which says that C:\Tavrin will be made: the
#      database is then the archive's content, and the application folder's backup.ini names
#      it and the stick; once with the first backup.ini that the installer writes (no database
#      named), once with no backup.ini at all;
#   2. a lock file Tavrinv7.ldb beside the database that no program holds: Enter asks about
#      it, and Enter (its default, No) changes nothing;
#   3. the same lock file held open by a program: refused, the box says that the lock file is
#      in use, and nothing changes;
#   4. Esc closes the window.
# Screenshots of the window and of each message box go to the output folder.
#
# Usage: windows_restore.sh <Windows build folder> <output folder>
# Exits 77 (skipped) where it cannot run: not root (the stick is a tmpfs mount in a mount
# namespace of the test's own), no Xvfb, no Wine.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=desktop_helpers.sh
. "$here/desktop_helpers.sh"
take_folders "$@"

[ "$(id -u)" -eq 0 ] || skip "needs root to mount a tmpfs as the memory stick"
for tool in Xvfb openbox xdotool import convert unzip wine wineserver unshare; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
for f in app/TavrinRestore.exe app/zip/zip.exe tests/window_text.exe tests/child_program.exe; do
  [ -f "$build/$f" ] || fail "$build/$f has not been built"
done
# The stick is mounted where no other test sees it.
own_mount_namespace "$@"

work=$(mktemp -d /tmp/tavrin-wine-restore-XXXXXX)
xvfb_pid=""
wm_pid=""
app_pid=""
holder_pid=""
stick=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
  stop_wine
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$stick" ] && umount "$stick" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

start_display
boot_wine_prefix "$work/prefix"
drive_c=$WINEPREFIX/drive_c
# A PC has no drive for the Linux root: its Backup folder would be listed as a stick's.
rm -f "$WINEPREFIX/dosdevices/z:"

app="$drive_c/Tavrin Backup"
mkdir -p "$app/zip" "$drive_c/tools"
cp "$build/app/TavrinRestore.exe" "$app/"
cp "$build/app/zip/zip.exe" "$app/zip/"
cp "$build/tests/window_text.exe" "$build/tests/child_program.exe" "$drive_c/tools/"

# Runs a program of drive C from its folder, as Windows starts one.
in_c() { (cd "$drive_c" && exec wine "$@" </dev/null >/dev/null 2>&1); }

# What the open message box says, as Windows holds the text; waited for until it has one.
box_text_of() {
  local text
  for _ in $(seq 100); do
    text=$(cd "$drive_c" && wine 'C:\tools\window_text.exe' box </dev/null 2>/dev/null | tr -d '\r') &&
      [ -n "$text" ] && { printf '%s\n' "$text"; return 0; }
    sleep 0.1
  done
  fail "the text of the message box could not be read"
}

# The stick: a tmpfs with a volume label, mapped as E:.
stick="$work/stick"
mkdir -p "$stick"
mount -t tmpfs -o size=16m tavrin-wine-restore "$stick" || { stick=""; skip "cannot mount a tmpfs"; }
printf 'STICK\n' > "$stick/.windows-label"
ln -s "$stick" "$WINEPREFIX/dosdevices/e:"
stop_wine  # the next program starts with a Wine that knows the new drive
# Wine booted and kept running for the whole test: a Wine that starts with the program answers
# for its drives only once its services are up, which on a busy machine takes longer than the
# program waits for a drive before it leaves it out of the list.
setsid wineserver -p </dev/null >/dev/null 2>&1
timeout 120 setsid wineboot </dev/null >/dev/null 2>&1 || fail "the Wine prefix did not boot again"

# The backup, made by zip.exe from a database of another folder, and the backup.ini that the
# backup run copied beside it.
mkdir -p "$stick/Backup" "$drive_c/packed"
{ head -c 1500000 /dev/urandom; seq 1 100000; } > "$drive_c/packed/Tavrinv7.mde"
archive_name="TL_TAVRIN_$(date -d '-1 day' '+%-d_%-m_%Y_%-H_%-M').ZIP"
in_c 'C:\Tavrin Backup\zip\zip.exe' "E:\\Backup\\$archive_name" 'C:\packed\Tavrinv7.mde' ||
  fail "the backup could not be made"
archive="$stick/Backup/$archive_name"
unzip -p "$archive" | cmp -s - "$drive_c/packed/Tavrinv7.mde" || fail "zip.exe made no sound backup"
printf '[Setup]\r\nLocationBackup=f:\\\r\nDatabase=C:\\Tavrin\\Tavrinv7.mde\r\n' > "$stick/Backup/backup.ini"
db="$drive_c/Tavrin/Tavrinv7.mde"
lock="$drive_c/Tavrin/Tavrinv7.ldb"

# Starts the program from its own folder, as its Start-menu entry does, and waits for its
# window ($win), up to a minute and a half on a busy machine.
start_restore() {
  (cd "$app" && exec wine 'C:\Tavrin Backup\TavrinRestore.exe' </dev/null >/dev/null 2>&1) &
  app_pid=$!
  win=$(wait_window "Restore Tavrin Backup" 900) || fail "$1: the window did not open"
  wait_listed "$1"
  import -window "$win" "$out/windows-restore-$1-window.png" 2>/dev/null
}

# Waits until the window lists the stick's backup. On a busy machine Wine may answer for the
# stick only after the program has stopped waiting for it, and the first list is empty: as a
# volunteer would, the test then presses "List again", every 10 s, up to two minutes.
wait_listed() {
  local rows
  for i in $(seq 240); do
    rows=$(cd "$drive_c" && wine 'C:\tools\window_text.exe' list 'Restore Tavrin Backup' \
      </dev/null 2>/dev/null | tr -d '\r')
    case "$rows" in *"memory stick STICK"*) return 0 ;; esac
    [ $((i % 20)) -eq 0 ] &&
      (cd "$drive_c" && wine 'C:\tools\window_text.exe' press 'Restore Tavrin Backup' \
        'List again' </dev/null >/dev/null 2>&1)
    sleep 0.5
  done
  shot "windows-restore-$1-empty"
  fail "$1: the window does not list the backup on the stick: $rows"
}

# Presses a key in the window ($1 names the step), or with "answer" answers the open box $box
# with Return, and waits for the message box that follows: its id in $box, its text in
# $box_said, its icon in $box_kind, and its screenshot named after the step.
box_after() {
  if [ "$2" = answer ]; then
    answer_box "$box" Return
  else
    activate "$win"
    xdotool key "$2"
  fi
  box=$(wait_box) || { shot "windows-restore-$1-none"; fail "$1: no message box after $2"; }
  box_said=$(box_text_of) || { echo "$box_said"; exit 1; }
  # Taken once the box has answered, and again while it is drawn (with $3, the kind the step
  # expects).
  box_kind=$(box_kind_of "$box" "$out/windows-restore-$1.png" "${3:-}")
}

expect_said() {
  case "$box_said" in
    *"$2"*) ;;
    *) fail "$1: the box does not say \"$2\": $box_said" ;;
  esac
}

# The files of the database's folder, on one line.
beside() { ls -A "$drive_c/Tavrin" | tr '\n' ' '; }

# --- 1. the database put back where the stick's backup.ini says --------------------------------
for settings_file in installed missing; do
  name="new computer (backup.ini $settings_file)"
  rm -rf "$drive_c/Tavrin" "$app/backup.ini" "$app/run.lock"
  # The first settings as the installer writes them.
  [ "$settings_file" = installed ] &&
    printf '[Setup]\r\nLocationBackup=C:\\\r\nDatabase=\r\n' > "$app/backup.ini"
  start_restore "newpc-$settings_file"
  box_after "newpc-$settings_file-question" Return information
  [ "$box_kind" = information ] || fail "$name: no question but: $box_said"
  expect_said "$name" "(from memory stick STICK)"
  expect_said "$name" 'It goes to: C:\Tavrin\Tavrinv7.mde'
  expect_said "$name" 'The folder C:\Tavrin is not on this computer yet: it will be made.'
  box_after "newpc-$settings_file-box" answer information
  [ "$box_kind" = information ] || fail "$name: the restore failed: $box_said"
  expect_said "$name" 'has been put back as the Tavrin database:
C:\Tavrin\Tavrinv7.mde'
  expect_said "$name" 'Tavrin Backup now backs up this database to the memory stick e:\.'
  unzip -p "$archive" | cmp -s - "$db" || fail "$name: the database is not the archive's content"
  [ "$(beside)" = "Tavrinv7.mde " ] || fail "$name: files beside the database: $(beside)"
  settings=$(tr -d '\r' < "$app/backup.ini")
  grep -q -x -F 'Database=C:\Tavrin\Tavrinv7.mde' <<< "$settings" ||
    fail "$name: backup.ini does not name the database: $settings"
  grep -q -x -i -F 'LocationBackup=E:\' <<< "$settings" ||
    fail "$name: backup.ini does not name the stick: $settings"
  answer_box "$box" Return
  echo "$name: the database put back in a new folder, backup.ini written: ok"
  if [ "$settings_file" = installed ]; then
    activate "$win"
    xdotool key Escape
    wait_ended "$name: Esc did not close the window"
  fi
done

# --- 2. a lock file that no program holds: asked, and No changes nothing ----------------------
printf 'left behind by a library program that stopped' > "$lock"
cp "$db" "$work/before"
box_after stale-lock Return information
[ "$box_kind" = information ] || fail "stale lock: no question but: $box_said"
expect_said "stale lock" "The library program's lock file C:\\Tavrin\\Tavrinv7.ldb is beside the database, but no program on this computer has it open."
# Return gives the default answer, No.
answer_box "$box" Return
cmp -s "$db" "$work/before" || fail "stale lock: the database changed"
[ "$(beside)" = "Tavrinv7.ldb Tavrinv7.mde " ] || fail "stale lock: files beside the database: $(beside)"
echo "stale lock file: asked, No changes nothing: ok"

# --- 3. the lock file held open by a program: refused ---------------------------------------
rm -f "$drive_c/held"
(cd "$drive_c" && exec wine 'C:\tools\child_program.exe' hold 'C:\Tavrin\Tavrinv7.ldb' 'C:\held' 600000 \
  </dev/null >/dev/null 2>&1) &
holder_pid=$!
for _ in $(seq 600); do [ -e "$drive_c/held" ] && break; sleep 0.1; done
[ -e "$drive_c/held" ] || fail "held lock: the program that holds the lock file did not start"
box_after held-lock Return critical
[ "$box_kind" = critical ] || fail "held lock: no critical box: $box_said"
expect_said "held lock" 'its lock file C:\Tavrin\Tavrinv7.ldb is in use, so the backup was not put back.'
answer_box "$box" Return
cmp -s "$db" "$work/before" || fail "held lock: the database changed"
[ "$(beside)" = "Tavrinv7.ldb Tavrinv7.mde " ] || fail "held lock: files beside the database: $(beside)"
kill "$holder_pid" 2>/dev/null
wait "$holder_pid" 2>/dev/null
holder_pid=""
echo "lock file held open: refused, nothing changed: ok"

# --- 4. Esc closes the window ----------------------------------------------------------------
# With any box still open the window would stay.
activate "$win"
xdotool key Escape
wait_ended "Esc did not close the window"
echo "windows restore: ok"
echo "screenshots in $out"
