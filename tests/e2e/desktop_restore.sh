#!/usr/bin/env bash
# End-to-end test of the installed restore program on a real X display, as a volunteer uses it.
#
# Installs the tool into a fresh folder, with an older backup on this computer and a newer one
# on a memory stick (a tmpfs), and a database broken on purpose; starts TavrinRestore under Xvfb
# with a small window manager and drives it with the keyboard:
#   1. Enter restores the newest backup (the chosen one) after the question, answered with
#      Enter: the database is then the archive's content byte for byte, and the broken one is
#      kept aside beside it, as the closing message says;
#   2. the database held open by another program: the older backup chosen with the arrow key
#      is refused with the message that says so, and the database stays as it was;
#   3. Close ends the program.
# Screenshots of the window and of each message box go to the output folder.
#
# Usage: desktop_restore.sh <build folder> <output folder>
# Exits 77 (skipped) where it cannot run: not root (the stick is a tmpfs mount), no Xvfb.
set -uo pipefail

# shellcheck source=desktop_helpers.sh
. "$(dirname "$0")/desktop_helpers.sh"
take_folders "$@"

[ "$(id -u)" -eq 0 ] || skip "needs root to mount a tmpfs as the memory stick"
for tool in Xvfb openbox xdotool xclip import unzip; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d /tmp/tavrin-e2e-restore-XXXXXX)
xvfb_pid=""
wm_pid=""
app_pid=""
holder_pid=""
stick=""
cleanup() {
  [ -n "$app_pid" ] && { kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; }
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$stick" ] && umount "$stick" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

XDG_DATA_HOME="$work/share" cmake --install "$build" --prefix "$work/install" >/dev/null ||
  fail "cmake --install failed"
app="$work/install"
[ -x "$app/TavrinRestore" ] || fail "no TavrinRestore in the installed folder"

# The stick, the backups and the database.
stick="$work/stick"
mkdir -p "$stick"
mount -t tmpfs -o size=16m tavrin-restore "$stick" || { stick=""; skip "cannot mount a tmpfs"; }
mkdir -p "$work/library" "$work/packed" "$app/backup" "$stick/Backup"
db="$work/library/Tavrinv7.mde"
head -c 1500000 /dev/urandom > "$work/packed/Tavrinv7.mde"
"$app/zip/zip" "$app/backup/TL_TAVRIN_5_3_2009_9_7.ZIP" "$work/packed/Tavrinv7.mde" >/dev/null ||
  fail "the older backup could not be made"
head -c 2500000 /dev/urandom > "$work/packed/Tavrinv7.mde"
"$app/zip/zip" "$stick/Backup/TL_TAVRIN_18_12_2026_14_5.ZIP" "$work/packed/Tavrinv7.mde" \
  >/dev/null || fail "the newer backup could not be made"
echo "a database broken on purpose" > "$db"
cp "$db" "$work/broken"
printf '[Setup]\r\nLocationBackup=%s/\r\nDatabase=%s\r\n' "$stick" "$db" > "$app/backup.ini"

start_display
unset QT_QPA_PLATFORM

# Waits for a message box other than the one given (the question's answer is a new box).
next_box() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name '^Tavrin$' 2>/dev/null | grep -v -x -F "${1:-none}" |
      tail -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Presses a key in the window, then answers the question that follows with Enter (its default
# answer restores); leaves the box that ends the restore in $box, its text in $box_said.
restore_with() {
  local name=$1 key=$2 question
  xdotool windowactivate "$win" >/dev/null 2>&1
  sleep 0.3
  xdotool key $key
  question=$(next_box) || fail "$name: no question after Restore"
  sleep 0.3
  import -window "$question" "$out/restore-$name-question.png" 2>/dev/null
  xdotool windowactivate "$question" >/dev/null 2>&1
  sleep 0.2
  xdotool key Return
  box=$(next_box "$question") || fail "$name: no message after the question"
  sleep 0.3
  import -window "$box" "$out/restore-$name-box.png" 2>/dev/null
  box_kind=$(icon_kind "$out/restore-$name-box.png")
  box_said=$(box_text "$box")
  close_box "$box"
}

(cd "$work" && exec "$app/TavrinRestore") &
app_pid=$!
win=$(wait_window "Restore Tavrin Backup") || fail "the window did not open"
sleep 0.5
import -window "$win" "$out/restore-window.png" 2>/dev/null

# --- 1. the newest backup, restored with Enter ---------------------------------------------
restore_with newest Return
[ "$box_kind" = information ] || fail "newest: the restore failed: $box_said"
unzip -p "$stick/Backup/TL_TAVRIN_18_12_2026_14_5.ZIP" | cmp -s - "$db" ||
  fail "newest: the database is not the archive's content"
kept=$(find "$work/library" -name 'Tavrinv7.before-restore-*.mde')
[ "$(echo "$kept" | grep -c .)" = 1 ] || fail "newest: kept aside: $(ls "$work/library")"
cmp -s "$kept" "$work/broken" || fail "newest: the kept file is not the database before"
case "$box_said" in *"$kept"*) ;; *) fail "newest: the message does not name $kept: $box_said" ;; esac
echo "newest backup restored, the old database kept aside: ok"

# --- 2. the database held open by another program --------------------------------------------
cp "$db" "$work/before-held"
(exec 3<"$db" && exec sleep 60) &
holder_pid=$!
sleep 0.3
restore_with held "Down Return"
[ "$box_kind" = critical ] || fail "held: no critical box: $box_said"
case "$box_said" in
  *"open in another program"*"close the library program"*) ;;
  *) fail "held: the box does not say the database is open: $box_said" ;;
esac
cmp -s "$db" "$work/before-held" || fail "held: the database was changed under the program"
[ "$(find "$work/library" -name '*.mde' | grep -c .)" = 2 ] ||
  fail "held: files were left beside the database: $(ls -a "$work/library")"
kill "$holder_pid" 2>/dev/null
holder_pid=""
echo "database held open: refused, unchanged: ok"

# --- 3. Close ends the program ---------------------------------------------------------------
click "$win" 419 263
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "Close did not end the program"
app_pid=""
echo "restore: ok"
