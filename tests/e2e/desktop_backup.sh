#!/usr/bin/env bash
# End-to-end test of the installed tool on a real X display, as a member of staff uses it.
#
# Installs the tool into a fresh folder, starts it under Xvfb with a small window manager, uses a
# tmpfs as the memory stick, and drives the window with the mouse and keyboard:
#   00. a fresh install's "Backup Data" with no stick chosen: the drive list's "/" is refused as
#      this computer's own disk, the box names the copy kept in the local backup folder, no
#      success box follows, and nothing is written in "/";
#   0. a first start without settings (the missing-file box, Clear, Exit), and a settings file
#      written on Windows, loaded and saved back with its line ends and other lines kept;
#   1. a normal backup: enter the database path, pick the stick, Save Settings, Backup Data, Exit;
#      then check backup.ini, the local archives and the stick, and test the stick's archive;
#   2. a stick too small for the archive: the critical box, and no partial archive on the stick;
#   3. the window closed while zip works: the tool ends at once and zip finishes its archive;
#   4. what a user sees and types: a stick's label in the closed drive list (read from the
#      screen), the window centred by its frame, Enter on "Save Settings" after tabbing to it,
#      the "..." dialog closed with Escape, and a backup.ini in the Windows code page saved with
#      its bytes kept.
#   5. the stick out when the tool starts (its mount folder left on the system disk): the tool
#      runs with a private "/" of its own, names the stick in a critical box, writes nothing to
#      the system disk, and backup.ini still names the stick;
#   6. the stick's Backup folder a symbolic link to a folder of the system disk: refused;
#   7. a second backup in the same minute with a zip program that fails: the first archive
#      stays intact, locally and on the stick;
#   8. a database that changes while it is packed: refused, nothing reaches the stick;
#   9. a leftover temporary file that fills the stick: removed, and the backup is made.
# Screenshots of the window and of each message box go to the output folder.
#
# Usage: desktop_backup.sh <build folder> <output folder>
# Exits 77 (skipped) where it cannot run: not root (the stick is a tmpfs mount), no Xvfb.
set -uo pipefail

# shellcheck source=desktop_helpers.sh
. "$(dirname "$0")/desktop_helpers.sh"
take_folders "$@"

[ "$(id -u)" -eq 0 ] || skip "needs root to mount a tmpfs as the memory stick"
for tool in Xvfb openbox xdotool xclip import unzip xprop xwininfo tesseract; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/tavrin-e2e-XXXXXX)
xvfb_pid=""
wm_pid=""
app_pid=""
sticks=()
label_link=""
cleanup() {
  [ -n "$app_pid" ] && { kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; }
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  for s in "${sticks[@]}"; do umount "$s" 2>/dev/null; done
  [ -n "$label_link" ] && rm -f "$label_link"
  rm -rf "$work"
}
trap cleanup EXIT

# The installed tool.
XDG_DATA_HOME="$work/share" cmake --install "$build" --prefix "$work/install" >/dev/null ||
  fail "cmake --install failed"
app="$work/install"
[ -x "$app/TavrinBackup" ] || fail "no TavrinBackup in the installed folder"

# A display and a window manager.
start_display
unset QT_QPA_PLATFORM

# Makes a stick: a tmpfs of the given size mounted on a fresh folder, named in $stick.
make_stick() {
  stick="$work/stick-$1"
  mkdir -p "$stick"
  mount -t tmpfs -o "size=$2" "tavrin-$1" "$stick" || skip "cannot mount a tmpfs"
  sticks+=("$stick")
}

# Position of the stick in the drive list: the root first, then the other drives by name.
drive_index() {
  "$build/tests/e2e_list_drives" | grep -n -x -F "$1/" | cut -d: -f1
}

# Starts the installed tool from the work folder.
start_tool() {
  (cd "$work" && exec "$app/TavrinBackup") &
  app_pid=$!
}

# Starts it with a private "/" (tests/support/private_root.sh): what it would make directly in
# "/" stays in a tmpfs, and the names it made there are written to the file $1 when it ends.
start_tool_private() {
  (cd "$work" && exec bash "$src/tests/support/private_root.sh" "$1" "$app/TavrinBackup") &
  app_pid=$!
}

# Starts the tool on the settings it has, presses Backup Data, and keeps the kind and the text
# of the box that ends the run in $box_kind and $box_said. Arguments: name, and "private" to
# start it with a private "/".
press_backup() {
  local name=$1 win box
  if [ "${2:-}" = private ]; then start_tool_private "$work/made-in-root"; else start_tool; fi
  win=$(wait_window "Tavrin Backup Program") || fail "$name: the window did not open"
  sleep 0.5
  shot "$name-window"
  click "$win" 60 152
  box=$(wait_window "Tavrin") || fail "$name: no message after Backup Data"
  sleep 0.3
  shot "$name-message"
  import -window "$box" "$out/$name-box.png" 2>/dev/null
  box_kind=$(icon_kind "$out/$name-box.png")
  box_said=$(box_text "$box")
  close_box "$box"
  press_exit "$win" "$name"
}

# Writes settings that name the database and the stick, as a save does.
settings_for() {
  printf '[Setup]\r\nLocationBackup=%s/\r\nDatabase=%s\r\n' "$1" "$2" > "$app/backup.ini"
}

# Fails unless the last box was critical and said $2.
expect_refusal() {
  [ "$box_kind" = critical ] || fail "$1: no critical box: $box_said"
  case "$box_said" in
    *"$2"*) ;;
    *) fail "$1: the box did not say \"$2\": $box_said" ;;
  esac
}

# The temporary files of cut-off copies in a folder.
temporaries() { find "$1" -maxdepth 1 -name '.*.tmp-??????' 2>/dev/null; }

# Runs one scenario. Arguments: name, stick folder, database file.
run_tool() {
  local name=$1 stick=$2 db=$3 win box index
  start_tool
  win=$(wait_window "Tavrin Backup Program") || {
    # Without a settings file the tool first says the file is missing.
    box=$(wait_window "Tavrin") || fail "$name: the window did not open"
    close_box "$box"
    win=$(wait_window "Tavrin Backup Program") || fail "$name: the window did not open"
  }
  sleep 0.5
  shot "$name-window"

  # The database path, typed into the text box (client 16,40 .. 337,59).
  click "$win" 150 49
  xdotool key --clearmodifiers ctrl+a BackSpace
  # Pasted, as the keyboard map of the display has no keys for letters such as ü.
  printf '%s' "$db" | xclip -selection clipboard
  xdotool key --clearmodifiers ctrl+v
  sleep 0.2

  # The stick, picked in the drive list with the keyboard (client 264,64 .. 345,85).
  click "$win" 300 74
  xdotool key Escape
  index=$(drive_index "$stick")
  [ -n "$index" ] || fail "$name: the stick $stick is not among the drives"
  xdotool key Home
  for _ in $(seq 2 "$index"); do xdotool key Down; done
  sleep 0.3

  # Save Settings (client 256,136 .. 329,169), then close the confirmation.
  click "$win" 292 152
  box=$(wait_window "Tavrin") || fail "$name: no confirmation after Save Settings"
  shot "$name-saved"
  close_box "$box"

  # Backup Data (client 16,136 .. 105,169), then wait for its message box.
  click "$win" 60 152
  box=$(wait_window "Tavrin") || fail "$name: no message after Backup Data"
  sleep 0.3
  shot "$name-message"
  import -window "$box" "$out/$name-box.png" 2>/dev/null
  box_kind=$(icon_kind "$out/$name-box.png")
  box_said=$(box_text "$box")
  close_box "$box"
  shot "$name-after"

  press_exit "$win" "$name"
}

make_stick ok 64m

# --- Scenario 00: a fresh install: "Backup Data" with no stick chosen -------------------------
# The installed settings start the drive list on "/", the computer's own disk; the database
# path is all the volunteer gave. The run packs the database, refuses "/", and names the copy
# it kept on this computer; no success box follows (Exit, pressed after the box is closed, ends
# the tool only when no other box is open). With a private "/", so that a run that wrote there
# would not reach the system disk.
mkdir -p "$work/fresh"
head -c 300000 /dev/urandom > "$work/fresh/daten.mde"
grep -q -x -F 'LocationBackup=/' "$app/backup.ini" || fail "fresh install: the installed settings do not start on /: $(cat "$app/backup.ini")"
sed -i "s|^Database=\$|Database=$work/fresh/daten.mde|" "$app/backup.ini"
if ! bash "$src/tests/support/private_root.sh" /dev/null /bin/true 2>/dev/null; then
  echo "no stick chosen on a fresh install: no private / here, not checked"
else
  press_backup no-stick private
  [ "$box_kind" = critical ] || fail "no stick: no critical box: $box_said"
  case "$box_said" in
    "No memory stick is chosen: / is this computer's own disk, and a backup there would be lost with the computer, so nothing was copied to it. Please put the memory stick in, choose it under Memory Stick Drive and press \"Backup Data\" again. A copy of this backup was kept on this computer: $app/backup/TL_TAVRIN_"*.ZIP) ;;
    *) fail "no stick: the box says: $box_said" ;;
  esac
  kept=${box_said##*this computer: }
  [ -f "$kept" ] || fail "no stick: the copy the box names is not there: $kept"
  [ ! -s "$work/made-in-root" ] || fail "no stick: written to /: $(cat "$work/made-in-root")"
  rm -rf "$app/backup"  # the steps below begin without backups
  echo "no stick chosen on a fresh install: ok"
fi

# --- Scenario 0a: no settings file: the tool says so, then opens; Clear; Exit -----------------
rm -f "$app/backup.ini"
start_tool
box=$(wait_window "Tavrin") || fail "first start: no message about the missing settings file"
import -window "$box" "$out/first-start-box.png" 2>/dev/null
[ "$(icon_kind "$out/first-start-box.png")" = critical ] || fail "first start: not a critical box"
close_box "$box"
win=$(wait_window "Tavrin Backup Program") || fail "first start: the window did not open"
sleep 0.3
shot first-start-window
click "$win" 392 41  # Clear (client 376,32 .. 409,51)
press_exit "$win" "first start"
[ ! -e "$app/backup.ini" ] || fail "first start: a settings file was made without a save"
echo "first start without settings: ok"

# --- Scenario 0b: a settings file written on Windows is loaded and saved back in its style ----
printf '[SETUP]\r\nSplit = 1\r\n LOCATIONBACKUP = %s/ \r\nhistory=3\r\ndatabase = %s\r\n\r\n[Other]\r\nx=1\r\n' \
  "$stick" "$work/windows.mde" > "$app/backup.ini"
start_tool
win=$(wait_window "Tavrin Backup Program") || fail "windows file: the window did not open"
sleep 0.3
shot windows-file-window
click "$win" 292 152  # Save Settings
box=$(wait_window "Tavrin") || fail "windows file: no confirmation"
close_box "$box"
press_exit "$win" "windows file"
expected=$(printf '[SETUP]\r\nSplit = 1\r\n LOCATIONBACKUP = %s/\r\nhistory=3\r\ndatabase = %s\r\n\r\n[Other]\r\nx=1\r\n' \
  "$stick" "$work/windows.mde")
[ "$(cat "$app/backup.ini")" = "$expected" ] ||
  fail "windows file: saved as $(od -c "$app/backup.ini" | head -20)"
echo "settings written on Windows: ok"

# --- Scenario 1: a normal backup -------------------------------------------------------------
rm -f "$app/backup.ini"  # the run below makes it anew
mkdir -p "$work/Spielzeug Bücherei"
db="$work/Spielzeug Bücherei/daten.mde"
{ head -c 2000000 /dev/urandom; seq 1 200000; } > "$db"
run_tool normal "$stick" "$db"

[ "$box_kind" = information ] || fail "the backup ended with a critical box"
# A new settings file has the line ends of Windows.
cr=$'\r'
grep -q -x -F "LocationBackup=$stick/$cr" "$app/backup.ini" || fail "backup.ini lacks the stick: $(od -c "$app/backup.ini")"
grep -q -x -F "Database=$db$cr" "$app/backup.ini" || fail "backup.ini lacks the database path: $(od -c "$app/backup.ini")"
[ -f "$app/backup/Tavrinv5.zip" ] || fail "no working archive"
local_archive=$(ls "$app"/backup/TL_TAVRIN_*.ZIP 2>/dev/null | head -n 1)
[ -n "$local_archive" ] || fail "no time-stamped archive in the local backup folder"
# The folder is made as Backup and written to as backup: one folder, whatever its case.
stick_folder=$(find "$stick" -mindepth 1 -maxdepth 1 -iname backup | head -n 1)
[ -n "$stick_folder" ] || fail "no backup folder on the stick"
stick_archive=$(ls "$stick_folder"/TL_TAVRIN_*.ZIP 2>/dev/null | head -n 1)
[ -n "$stick_archive" ] || fail "no archive on the stick: $(ls -R "$stick")"
cmp -s "$app/backup.ini" "$stick_folder/backup.ini" || fail "the settings file on the stick differs"
unzip -tq "$stick_archive" >/dev/null || fail "the archive on the stick does not test clean"
unzip -p "$stick_archive" | cmp -s - "$db" || fail "the archive on the stick does not hold the database"
[ -z "$(ls -A "$stick_folder" | grep -v -e '^backup.ini$' -e '^TL_TAVRIN_.*\.ZIP$')" ] ||
  fail "stray files on the stick: $(ls -A "$stick_folder")"
echo "normal backup: ok ($(basename "$stick_archive"))"

# --- Scenario 2: a stick too small for the archive ------------------------------------------
make_stick small 256k
small=$stick
head -c 3000000 /dev/urandom > "$work/big.mde"
run_tool small "$small" "$work/big.mde"
[ "$box_kind" = critical ] || fail "a stick too small gave no critical box"
[ -z "$(find "$small" -name 'TL_TAVRIN_*' -o -name '.*tmp*')" ] ||
  fail "a partial archive is on the small stick: $(ls -AR "$small")"
echo "stick too small: ok"
# --- Scenario 3: the window closed while zip works ------------------------------------------
# A zip program that takes a moment before it packs, so that the window is closed mid-run.
mv "$app/zip/zip" "$app/zip/zip.real"
printf '#!/bin/sh\nsleep 2\nexec "%s" "$@"\n' "$app/zip/zip.real" > "$app/zip/zip"
chmod +x "$app/zip/zip"
rm -f "$app/backup/Tavrinv5.zip"
(cd "$work" && exec "$app/TavrinBackup") &
app_pid=$!
win=$(wait_window "Tavrin Backup Program") || fail "closing: the window did not open"
sleep 0.5
click "$win" 60 152
# A busy machine may take a moment to start zip.
for _ in $(seq 50); do pgrep -f "$app/zip/zip" >/dev/null && break; sleep 0.1; done
pgrep -f "$app/zip/zip" >/dev/null || fail "closing: zip is not running"
shot closing-busy
xdotool windowactivate "$win" >/dev/null 2>&1
xdotool key alt+F4
for _ in $(seq 10); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "closing: the tool did not end at once"
app_pid=""
pgrep -f "$app/zip/zip" >/dev/null || fail "closing: zip ended with the tool"
for _ in $(seq 100); do pgrep -f "$app/zip/zip" >/dev/null || break; sleep 0.1; done
unzip -p "$app/backup/Tavrinv5.zip" | cmp -s - "$work/big.mde" ||
  fail "closing: zip did not finish its archive"
echo "window closed while zip works: ok"

# --- Scenario 4: what a user sees and types ----------------------------------------------------
# A stick with a label: a small ext4 image on a loop device. Without udev (as in a container)
# the test names the device by its label itself, as udev would.
# The label is this run's own, so that runs at the same time do not share the device's name.
labelled=""
# Its letters are ones a text reader does not take for others of like shape: none whose two
# cases look alike (c/C, k/K, o/O, p/P, s/S, u/U, v/V, w/W, x/X, z/Z) and none like a digit
# (O/0, I/l/1, S/5, B/8). Lower and upper case both stay in it, so that a label shown in another
# case still reads as another name.
letters=AEFHMNRTY
label="Hand"
for _ in 1 2 3; do label+=${letters:$((RANDOM % ${#letters})):1}; done
mkdir -p "$work/stick-label"
truncate -s 8M "$work/label.img"
if mkfs.ext4 -q -L "$label" "$work/label.img" 2>/dev/null &&
   mount -o loop "$work/label.img" "$work/stick-label" 2>/dev/null; then
  sticks+=("$work/stick-label")
  labelled="$work/stick-label"
  mkdir -p /dev/disk/by-label
  if [ ! -e "/dev/disk/by-label/$label" ] &&
     ln -s "$(findmnt -n -o SOURCE "$labelled")" "/dev/disk/by-label/$label"; then
    label_link="/dev/disk/by-label/$label"
  fi
else
  echo "labelled stick: no loop device here, its label is not checked"
fi
keys_stick=${labelled:-$stick}
# A settings file saved on Windows in its code page: "ü", "ß", "ö" and "€" are one byte each.
printf '[Setup]\r\nLocationBackup=%s/\r\nDatabase=%s/Spielzeug B\xfccherei/daten.mde\r\n; Stra\xdfe 5, K\xf6ln \x80\r\n' \
  "$keys_stick" "$work" > "$app/backup.ini"
cp "$app/backup.ini" "$work/windows-1252.ini"
start_tool
win=$(wait_window "Tavrin Backup Program") || fail "keys: the window did not open"
sleep 0.5
import -window "$win" "$out/keys-window.png" 2>/dev/null

# The closed drive list (client 264,64 .. 345,85, its arrow at the right) shows the label.
if [ -n "$labelled" ]; then
  # Read at a few scales and thresholds: the label must come out of one of them exactly. A box
  # that shows the start of the root or another name never reads as this run's label.
  seen=""
  for pass in "400% 60%" "600% 50%" "300% 70%" "500% 55%"; do
    read -r scale threshold <<<"$pass"
    convert "$out/keys-window.png" -crop 64x21+264+64 +repage -colorspace Gray -resize "$scale" \
      -threshold "$threshold" "$out/keys-drive-box.png"
    seen=$(tesseract "$out/keys-drive-box.png" - --psm 7 2>/dev/null | tr -d '[:space:]')
    [ "$seen" = "$label" ] && break
  done
  [ "$seen" = "$label" ] || fail "keys: the closed drive list shows '$seen', not the label $label"
  echo "the stick's label in the closed drive list: ok"
fi

# Centred by its frame: as much room above the title bar as below the frame, and left as right.
extents=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ',')
if [ -n "$extents" ]; then
  read -r fl fr ft fb <<< "$extents"
  geometry=$(xwininfo -id "$win")
  cx=$(awk '/Absolute upper-left X/ {print $NF}' <<< "$geometry")
  cy=$(awk '/Absolute upper-left Y/ {print $NF}' <<< "$geometry")
  cw=$(awk '/^ *Width:/ {print $NF}' <<< "$geometry")
  ch=$(awk '/^ *Height:/ {print $NF}' <<< "$geometry")
  read -r sw sh < <(xdotool getdisplaygeometry)
  dx=$(( (cx - fl) - (sw - (cx + cw + fr)) ))
  dy=$(( (cy - ft) - (sh - (cy + ch + fb)) ))
  [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] ||
    fail "keys: the window's frame is not centred (left minus right $dx, top minus bottom $dy)"
  echo "window centred by its frame: ok"
fi

# Tab from "Clear" (the focus when the window opens) past Exit, the text box, "...", the drive
# list to "Save Settings", then Enter.
xdotool windowactivate "$win" >/dev/null 2>&1
sleep 0.3
for _ in 1 2 3 4 5; do xdotool key Tab; sleep 0.1; done
xdotool key Return
box=$(wait_window "Tavrin") || fail "keys: Enter on Save Settings gave no confirmation"
shot keys-saved
close_box "$box"
cmp -s "$app/backup.ini" "$work/windows-1252.ini" ||
  fail "keys: the Windows settings file was not saved with its bytes: $(od -c "$app/backup.ini")"
echo "Enter on Save Settings, a Windows-1252 settings file kept: ok"

# "..." (client 344,32 .. 369,49) opens the file dialog; Escape closes it, the text box keeps the
# loaded path, and a save writes the same bytes again.
click "$win" 356 40
dialog=$(wait_window "Tavrin") || fail "keys: the file dialog did not open"
sleep 0.3
shot keys-dialog
xdotool windowactivate "$dialog" >/dev/null 2>&1
sleep 0.2
xdotool key Escape
for _ in $(seq 50); do
  xdotool search --onlyvisible --name '^Tavrin$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Tavrin$' >/dev/null 2>&1 && fail "keys: Escape left the dialog open"
click "$win" 292 152  # Save Settings
box=$(wait_window "Tavrin") || fail "keys: no confirmation after the dialog"
close_box "$box"
cmp -s "$app/backup.ini" "$work/windows-1252.ini" ||
  fail "keys: the text box changed after Escape: $(od -c "$app/backup.ini")"
press_exit "$win" "keys"
echo "the file dialog closed with Escape: ok"
mv -f "$app/zip/zip.real" "$app/zip/zip"
rm -f "$app/backup/Tavrinv5.zip"

# --- Scenario 5: the stick is out when the tool starts --------------------------------------
# Its mount folder is left behind on the system disk, empty; the stick is not mounted.
gone="$work/media/staff/GONE"
mkdir -p "$gone"
settings_for "$gone" "$db"
if ! bash "$src/tests/support/private_root.sh" /dev/null /bin/true 2>/dev/null; then
  echo "stick out when the tool starts: no private / here, not checked"
else
  press_backup stick-out private
  expect_refusal "stick out" "The memory stick $gone/ is not present."
  [ -z "$(ls -A "$gone")" ] || fail "stick out: written to the stick's empty mount folder: $(ls -AR "$gone")"
  [ ! -s "$work/made-in-root" ] || fail "stick out: written to /: $(cat "$work/made-in-root")"
  grep -q -x -F "LocationBackup=$gone/$cr" "$app/backup.ini" ||
    fail "stick out: backup.ini lost the stick: $(cat "$app/backup.ini")"
  echo "stick out when the tool starts: ok"
fi

# --- Scenario 6: the stick's Backup folder is a link to the system disk ---------------------
make_stick link 16m
mkdir -p "$work/system-disk"
ln -s "$work/system-disk" "$stick/Backup"
settings_for "$stick" "$db"
press_backup link
expect_refusal "link" "is a link to another place"
[ -z "$(ls -A "$work/system-disk")" ] || fail "link: written through the link: $(ls -A "$work/system-disk")"
[ -L "$stick/Backup" ] || fail "link: the link was replaced"
echo "a link as the stick's Backup folder: ok"

# --- Scenario 7: a second backup in the same minute, with a zip program that fails ----------
make_stick again 16m
again=$stick
settings_for "$again" "$db"
# Both backups fall in one minute, so that the second would replace the first.
[ "$(date +%S | sed 's/^0//')" -lt 40 ] || sleep $((61 - $(date +%S | sed 's/^0//')))
press_backup first
[ "$box_kind" = information ] || fail "same minute: the first backup failed: $box_said"
first_stick=$(ls "$again"/Backup/TL_TAVRIN_*.ZIP)
first_local="$app/backup/$(basename "$first_stick")"
cp "$first_stick" "$work/first-stick.zip"
cp "$first_local" "$work/first-local.zip"
mv "$app/zip/zip" "$app/zip/zip.real"
printf '#!/bin/sh\nhead -c 1000 /dev/urandom > "$1"\necho "zip: cannot read the file" >&2\nexit 14\n' > "$app/zip/zip"
chmod +x "$app/zip/zip"
press_backup second
expect_refusal "same minute" "it ended with exit status 14"
cmp -s "$first_stick" "$work/first-stick.zip" || fail "same minute: the stick's archive changed"
cmp -s "$first_local" "$work/first-local.zip" || fail "same minute: the local archive changed"
unzip -p "$first_stick" | cmp -s - "$db" || fail "same minute: the stick's archive is not the database"
[ -z "$(temporaries "$again/Backup")$(temporaries "$app/backup")" ] || fail "same minute: temporary files left"
echo "same-minute second backup with a failing zip: ok"

# --- Scenario 8: the database changes while it is packed ------------------------------------
make_stick change 16m
settings_for "$stick" "$db"
printf '#!/bin/sh\n"%s" "$@" || exit\nprintf X | dd of="$2" bs=1 seek=7 conv=notrunc 2>/dev/null\n' \
  "$app/zip/zip.real" > "$app/zip/zip"
press_backup changing
expect_refusal "database changes" "changed while it was being packed"
[ -z "$(find "$stick" -name 'TL_TAVRIN_*')" ] || fail "database changes: an archive reached the stick"
mv -f "$app/zip/zip.real" "$app/zip/zip"
echo "a database that changes while it is packed: ok"

# --- Scenario 9: a leftover temporary file fills the stick ----------------------------------
make_stick leftover 4m
mkdir "$stick/Backup"
head -c 3200000 /dev/urandom > "$stick/Backup/.TL_TAVRIN_4_3_2009_18_2.ZIP.tmp-Qx81aZ"
head -c 1500000 /dev/urandom > "$work/leftover.mde"
settings_for "$stick" "$work/leftover.mde"
press_backup leftover
[ "$box_kind" = information ] || fail "leftover: the backup failed: $box_said"
[ -z "$(temporaries "$stick/Backup")" ] || fail "leftover: still there: $(ls -A "$stick/Backup")"
archive=$(ls "$stick"/Backup/TL_TAVRIN_*.ZIP 2>/dev/null | head -n 1)
[ -n "$archive" ] && unzip -p "$archive" | cmp -s - "$work/leftover.mde" ||
  fail "leftover: no sound archive on the stick"
echo "a leftover temporary file that fills the stick: ok"
echo "screenshots in $out"
