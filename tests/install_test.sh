#!/usr/bin/env bash
# Installation into an empty folder and into one that already holds settings.
# Usage: install_test.sh <build folder>
set -uo pipefail
build=$1
work=$(mktemp -d /tmp/tavrin-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

install_into() { XDG_DATA_HOME="$work/share" cmake --install "$build" --prefix "$1" >/dev/null; }

# An empty folder becomes a complete application folder with a first settings file.
dir="$work/Tavrin Backup"
install_into "$dir" || fail "install into an empty folder"
for f in TavrinBackup TavrinRestore zip/zip; do
  [ -x "$dir/$f" ] || fail "$f is missing or not executable"
  # Stripped: no symbol table and no debug data, whatever the build carries.
  sections=$(readelf -S -W "$dir/$f" | awk '$2 ~ /^\./ { print $2 } $3 ~ /^\./ { print $3 }')
  echo "$sections" | grep -q -x '\.text' || fail "$f: cannot read its sections"
  bad=$(echo "$sections" | grep -E '^\.(symtab|debug_|zdebug_)' | tr '\n' ' ')
  [ -z "$bad" ] || fail "$f is not stripped: $bad"
done
printf '[Setup]\nLocationBackup=/\nDatabase=\n' | cmp -s - "$dir/backup.ini" ||
  fail "unexpected first backup.ini: $(cat "$dir/backup.ini")"
echo "toy library" > "$work/db.mde"
"$dir/zip/zip" "$work/db.zip" "$work/db.mde" || fail "the installed zip program does not pack"
unzip -p "$work/db.zip" | cmp -s - "$work/db.mde" || fail "the installed zip program's archive"

# The menu entries start the installed programs from their folder.
check_entry() {
  local entry="$work/share/applications/$1.desktop"
  [ -f "$entry" ] || fail "no menu entry $1"
  grep -q -x "Name=$3" "$entry" || fail "menu entry $1 Name: $(grep Name "$entry")"
  grep -q -x "Exec=\"$dir/$2\"" "$entry" || fail "menu entry $1 Exec: $(grep Exec "$entry")"
  grep -q -x "Path=$dir" "$entry" || fail "menu entry $1 Path"
  grep -q -x "Icon=tavrinbackup" "$entry" || fail "menu entry $1 Icon: $(grep Icon "$entry")"
  cmp -s "$entry" "$dir/$1.desktop" || fail "the folder's desktop entry $1 differs"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "the menu entry $1 is not valid"
  fi
}
check_entry tavrinbackup TavrinBackup "Tavrin Backup"
check_entry tavrinrestore TavrinRestore "Restore Tavrin Backup"
# The icon theme has the menu icon drawn at each size a desktop asks for, and as a drawing that
# scales to any other.
theme="$work/share/icons/hicolor"
for size in 16 32 48 256; do
  png="$theme/${size}x$size/apps/tavrinbackup.png"
  [ -f "$png" ] || fail "no $size-pixel menu icon"
  [ "$(identify -format '%m %wx%h' "$png" 2>&1)" = "PNG ${size}x$size" ] ||
    fail "the $size-pixel menu icon is not a PNG of $size x $size pixels"
done
grep -q '<svg' "$theme/scalable/apps/tavrinbackup.svg" || fail "no scalable menu icon"

# Settings the user made are never overwritten by a later install.
printf '[Setup]\r\nLocationBackup=/media/staff/STICK/\r\nDatabase=/home/staff/daten.mde\r\n' > "$dir/backup.ini"
cp "$dir/backup.ini" "$work/expected.ini"
mkdir -p "$dir/backup" && echo archive > "$dir/backup/TL_TAVRIN_1_1_2020_1_1.ZIP"
install_into "$dir" || fail "install over an existing folder"
cmp -s "$dir/backup.ini" "$work/expected.ini" || fail "the settings file was overwritten"
[ -f "$dir/backup/TL_TAVRIN_1_1_2020_1_1.ZIP" ] || fail "an archive was removed"
echo "install: ok"
