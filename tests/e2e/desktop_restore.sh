#!/usr/bin/env bash
# End-to-end test of the installed restore program on a real X display, as a volunteer uses it.
#
# The test runs in a mount namespace of its own, where only its own memory sticks (tmpfs
# mounts) are mounted beside the system's: the program lists the Backup folder of every
# mounted volume, and another test's stick must never be among them.
#
# Installs the tool into a fresh folder, with an older backup on this computer and a newer one
# on a memory stick, and a database broken on purpose; starts TavrinRestore under Xvfb with a
# small window manager and drives it with the keyboard:
#   1. Enter restores the newest backup (the chosen one) after the confirmation, answered with
#      Enter: the database is then the archive's content byte for byte, and the broken one is
#      kept aside beside it, as the closing message says;
#   2. the database held open by another program: the older backup chosen with the arrow key
#      is refused at once with the message that says so, and the database stays as it was;
#   3. Close ends the program.
# Then a new computer: a fresh install with no backup folder, and a stick whose Backup folder
# holds a backup and the backup.ini of the computer it came from, which names the database in a
# folder that is not there here:
#   4. Enter, and Enter on the confirmation, which says that the folder will be made: the
#      database is the archive's content, and the install's backup.ini names it and the stick;
#      once with the first backup.ini that the install writes, once with none at all;
#   5. a lock file of the library program beside the database that no program holds: Enter
#      asks about it, and Enter (its default, No) changes nothing;
#   6. Esc closes the window.
# Screenshots of the window and of each message box go to the output folder.
#
# Usage: desktop_restore.sh <build folder> <output folder>
# Exits 77 (skipped) where it cannot run: not root (the sticks are tmpfs mounts in a mount
# namespace of the test's own), no Xvfb.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=desktop_helpers.sh
. "$here/desktop_helpers.sh"
take_folders "$@"

[ "$(id -u)" -eq 0 ] || skip "needs root to mount a tmpfs as the memory stick"
tools=(Xvfb openbox xdotool xclip import convert unzip unshare)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
own_mount_namespace "$@"

work=$(mktemp -d /tmp/tavrin-e2e-restore-XXXXXX)
xvfb_pid=""
wm_pid=""
app_pid=""
holder_pid=""
sticks=()
cleanup() {
  [ -n "$app_pid" ] && { kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; }
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  for s in "${sticks[@]}"; do umount "$s" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Every volume but the system's and those that hold what the test runs and writes.
needed=("$work" "$build" "$out" "$here" /usr /etc)
for tool in "${tools[@]}" bash; do needed+=("$(dirname "$(command -v "$tool")")"); done
hide_other_volumes "${needed[@]}"

# Installs the tool into a fresh folder under the work folder; prints the folder.
install_tool() {
  XDG_DATA_HOME="$work/share-$1" cmake --install "$build" --prefix "$work/$1" >/dev/null ||
    fail "cmake --install failed"
  [ -x "$work/$1/TavrinRestore" ] || fail "no TavrinRestore in the installed folder"
  echo "$work/$1"
}

# Makes a stick: a tmpfs mounted on a fresh folder of the work folder, named in $stick.
make_stick() {
  stick="$work/$1"
  mkdir -p "$stick"
  mount -t tmpfs -o size=16m "tavrin-$1" "$stick" || skip "cannot mount a tmpfs"
  sticks+=("$stick")
}

# The name of a backup made a given time ago ("2 days"), as the runs name it.
backup_name() { echo "TL_TAVRIN_$(date -d "-$1" '+%-d_%-m_%Y_%-H_%-M').ZIP"; }

# Starts an installed restore program from the work folder, and waits for its window ($win).
start_restore() {
  (cd "$work" && exec "$1/TavrinRestore") &
  app_pid=$!
  win=$(wait_window "Restore Tavrin Backup") || fail "$2: the window did not open"
  import -window "$win" "$out/restore-$2-window.png" 2>/dev/null
}

# Presses keys in the window and waits for the message box that follows: its id in $box, its
# text in $box_said, its icon in $box_kind, and its screenshot named after the step.
press_for_box() {
  activate "$win"
  xdotool key $2 # one key or several, a word each
  box=$(wait_box) || fail "$1: no message box after $2"
  box_said=$(copied_box_text "$box") || { echo "$box_said"; exit 1; }
  # Taken once the box has answered, so that it has been drawn.
  import -window "$box" "$out/restore-$1.png" 2>/dev/null
  box_kind=$(icon_kind "$out/restore-$1.png")
}

# Answers the box $box with Return and waits for the box that follows, as press_for_box.
answer_for_box() {
  answer_box "$box" Return
  box=$(wait_box) || fail "$1: no message box after the answer"
  box_said=$(copied_box_text "$box") || { echo "$box_said"; exit 1; }
  import -window "$box" "$out/restore-$1.png" 2>/dev/null
  box_kind=$(icon_kind "$out/restore-$1.png")
}

# Fails unless the text of the last box holds the given text.
expect_said() {
  case "$box_said" in
    *"$2"*) ;;
    *) fail "$1: the box does not say \"$2\": $box_said" ;;
  esac
}

start_display
unset QT_QPA_PLATFORM

# --- The stick, the backups and the database ------------------------------------------------
app=$(install_tool install) || { echo "$app"; exit 1; }
make_stick stick
old_stick=$stick
mkdir -p "$work/library" "$work/packed" "$app/backup" "$stick/Backup"
db="$work/library/Tavrinv7.mde"
head -c 1500000 /dev/urandom > "$work/packed/Tavrinv7.mde"
"$app/zip/zip" "$app/backup/TL_TAVRIN_5_3_2009_9_7.ZIP" "$work/packed/Tavrinv7.mde" >/dev/null ||
  fail "the older backup could not be made"
newest="$stick/Backup/$(backup_name '2 days')"
head -c 2500000 /dev/urandom > "$work/packed/Tavrinv7.mde"
"$app/zip/zip" "$newest" "$work/packed/Tavrinv7.mde" >/dev/null ||
  fail "the newer backup could not be made"
echo "a database broken on purpose" > "$db"
cp "$db" "$work/broken"
printf '[Setup]\r\nLocationBackup=%s/\r\nDatabase=%s\r\n' "$stick" "$db" > "$app/backup.ini"

start_restore "$app" first

# --- 1. the newest backup, restored with Enter ----------------------------------------------
press_for_box newest-question Return
expect_said newest "Put back the backup of "
expect_said newest "It replaces: $db"
answer_for_box newest-box
[ "$box_kind" = information ] || fail "newest: the restore failed: $box_said"
unzip -p "$newest" | cmp -s - "$db" || fail "newest: the database is not the archive's content"
kept=$(find "$work/library" -name 'Tavrinv7.before-restore-*.mde')
[ "$(echo "$kept" | grep -c .)" = 1 ] || fail "newest: kept aside: $(ls "$work/library")"
cmp -s "$kept" "$work/broken" || fail "newest: the kept file is not the database before"
expect_said newest "$kept"
answer_box "$box" Return
echo "newest backup restored, the old database kept aside: ok"

# --- 2. the database held open by another program --------------------------------------------
cp "$db" "$work/before-held"
(exec 3<"$db" && exec sleep 60) &
holder_pid=$!
for _ in $(seq 100); do
  [ "$(readlink "/proc/$holder_pid/fd/3" 2>/dev/null)" = "$db" ] && break
  sleep 0.05
done
[ "$(readlink "/proc/$holder_pid/fd/3" 2>/dev/null)" = "$db" ] || fail "held: the holder did not open $db"
# Refused before anything is asked: the first box is the refusal.
press_for_box held "Down Return"
[ "$box_kind" = critical ] || fail "held: no critical box: $box_said"
expect_said held "open in another program"
expect_said held "close the library program"
answer_box "$box" Return
cmp -s "$db" "$work/before-held" || fail "held: the database was changed under the program"
[ "$(find "$work/library" -name '*.mde' | grep -c .)" = 2 ] ||
  fail "held: files were left beside the database: $(ls -a "$work/library")"
kill "$holder_pid" 2>/dev/null
wait "$holder_pid" 2>/dev/null
holder_pid=""
echo "database held open: refused, unchanged: ok"

# --- 3. Close ends the program ---------------------------------------------------------------
click "$win" 419 263
wait_ended "Close did not end the program"
echo "Close ends the program: ok"

# --- 4. a new computer: the database put where the stick's backup.ini says -------------------
# The stick of the first computer is out; the new one holds what a backup run left there.
umount "$old_stick" || fail "new computer: cannot unmount the first stick"
make_stick stick-new
new_stick=$stick
mkdir -p "$new_stick/Backup" "$work/packed-new"
head -c 1800000 /dev/urandom > "$work/packed-new/Tavrinv7.mde"
backup="$new_stick/Backup/$(backup_name '1 day')"
"$app/zip/zip" "$backup" "$work/packed-new/Tavrinv7.mde" >/dev/null ||
  fail "new computer: the backup could not be made"
# Neither folder of the database is there yet.
new_folder="$work/Neuer PC/Tavrin Daten"
new_db="$new_folder/Tavrinv7.mde"
printf '[Setup]\r\nLocationBackup=/media/staff/STICK/\r\nDatabase=%s\r\n' "$new_db" \
  > "$new_stick/Backup/backup.ini"

# Twice: with the first backup.ini that the install writes (no database named), and with no
# backup.ini at all (an application folder copied from elsewhere). The second stays open.
for settings_file in installed missing; do
  name="new computer (backup.ini $settings_file)"
  rm -rf "$work/Neuer PC"
  newpc=$(install_tool "newpc-$settings_file") || { echo "$newpc"; exit 1; }
  if [ "$settings_file" = installed ]; then
    tr -d '\r' < "$newpc/backup.ini" | grep -q -x -F "Database=" ||
      fail "$name: the install's first backup.ini names a database: $(cat "$newpc/backup.ini")"
  else
    rm "$newpc/backup.ini"
  fi
  [ ! -e "$newpc/backup" ] || fail "$name: the fresh install holds a backup folder"
  start_restore "$newpc" "newpc-$settings_file"
  press_for_box "newpc-$settings_file-question" Return
  [ "$box_kind" = information ] || fail "$name: no question but: $box_said"
  expect_said "$name" "from memory stick $new_stick/"
  expect_said "$name" "It goes to: $new_db"
  expect_said "$name" "The folder $new_folder is not on this computer yet: it will be made."
  answer_for_box "newpc-$settings_file-box"
  [ "$box_kind" = information ] || fail "$name: the restore failed: $box_said"
  expect_said "$name" "has been put back as the Tavrin database:
$new_db"
  expect_said "$name" "Tavrin Backup now backs up this database to the memory stick $new_stick/."
  unzip -p "$backup" | cmp -s - "$new_db" || fail "$name: the database is not the archive's content"
  [ "$(ls -A "$new_folder")" = Tavrinv7.mde ] ||
    fail "$name: files beside the database: $(ls -A "$new_folder")"
  settings=$(tr -d '\r' < "$newpc/backup.ini")
  grep -q -x -F "Database=$new_db" <<< "$settings" ||
    fail "$name: backup.ini does not name the database: $settings"
  grep -q -x -F "LocationBackup=$new_stick/" <<< "$settings" ||
    fail "$name: backup.ini does not name the stick: $settings"
  answer_box "$box" Return
  echo "$name: the database put back in a new folder, backup.ini written: ok"
  if [ "$settings_file" = installed ]; then
    click "$win" 419 263
    wait_ended "$name: Close did not end the program"
  fi
done

# --- 5. a lock file that no program holds: asked, and No changes nothing ----------------------
lock="$new_folder/Tavrinv7.ldb"
printf 'left behind by a library program that stopped' > "$lock"
cp "$new_db" "$work/before-lock"
press_for_box stale-lock Return
[ "$box_kind" = information ] || fail "stale lock: no question but: $box_said"
expect_said "stale lock" "The library program's lock file $lock is beside the database, but no program on this computer has it open."
# Return gives the default answer, No.
answer_box "$box" Return
cmp -s "$new_db" "$work/before-lock" || fail "stale lock: the database changed"
[ "$(ls -A "$new_folder" | tr '\n' ' ')" = "Tavrinv7.ldb Tavrinv7.mde " ] ||
  fail "stale lock: files beside the database: $(ls -A "$new_folder")"
echo "stale lock file: asked, No changes nothing: ok"

# --- 6. Esc closes the window ----------------------------------------------------------------
# With any box still open the window would stay.
activate "$win"
xdotool key Escape
wait_ended "Esc did not close the window"
cmp -s "$new_db" "$work/before-lock" || fail "Esc: the database changed"
echo "Esc closes the window: ok"
echo "restore: ok"
