#!/usr/bin/env bash
# Test of the Windows installer under Wine, on a real X display:
#   1. build-windows/TavrinBackup-setup.exe run through its pages with the keyboard, as a user
#      runs it: the first page says in a volunteer's words what it installs and where, down to
#      its last line, the folder page offers the user's own folder, and the last page's "Start
#      Tavrin Backup" starts the installed program in its folder;
#   2. run silently into its default folder and into a folder of the user's choice
#      (/S /D=...): the installed folder, the Start-menu entries (the tool's and "Restore
#      Tavrin Backup") and the entry in the system's list of programs (name, publisher,
#      version, size, icon, uninstall commands, the day of the installation) checked, and the
#      installed programs read as Windows reads them (tests/windows_programs.py: the
#      uninstaller's version resource says it uninstalls);
#   3. the installed program's window, and the restore program's, started once from their
#      Start-menu entries; while each is open, a silent installation and a silent uninstall
#      end with a failing status and change nothing, and the installer through its pages asks
#      to close the program and goes on once it is closed and Retry pressed;
#   4. an installation over it, which keeps the user's backup.ini;
#   5. the uninstaller, silently and through its pages, which leaves backup.ini as the user
#      changed it and the backup folder and says so; a folder holding nothing of the user's
#      (the first settings unchanged, an empty backup folder) goes whole.
# The pages are told apart, and their texts checked, by reading screenshots with tesseract;
# the screenshots go to the output folder.
#
# Usage: windows_install.sh <Windows build folder> <output folder> <version> <publisher>
# Exits 77 (skipped) where it cannot run: no Xvfb, no Wine.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=desktop_helpers.sh
. "$here/desktop_helpers.sh"
take_folders "$1" "$2"
version=${3:?the version}
publisher=${4:?the publisher}

for tool in Xvfb openbox xdotool import convert tesseract wine wineserver python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
setup=$build/TavrinBackup-setup.exe
[ -f "$setup" ] || fail "$setup has not been built"
icon=$here/../../resources/tavrinbackup.ico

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
menu_dir() { find "$drive_c/users" -path '*/Start Menu/Programs' -type d 2>/dev/null | head -n 1; }
menu_entry() { find "$drive_c/users" -path "*Start Menu/Programs/${1:-Tavrin Backup}.lnk" 2>/dev/null | head -n 1; }

# The text of a window, read from its screenshot twice: as a page of text, and as one block,
# which also reads a check box's label beside its box. Squeezed: without blanks, in lower case,
# as the checks compare it.
read_window() {
  import -window "$1" "$work/shot.png" 2>/dev/null || return 1
  convert "$work/shot.png" -resize 300% -colorspace Gray "$work/ocr.png"
  tesseract "$work/ocr.png" - 2>/dev/null
  tesseract "$work/ocr.png" - --psm 6 2>/dev/null
}
squeeze() { tr -d ' \n' | tr '[:upper:]' '[:lower:]'; }
# Waits until the window shows a page whose text (squeezed) holds each of the texts given, the
# first naming the page: a page is read again until it is drawn whole. Keeps its screenshot as
# $out/<name>.png and its squeezed text in $page.
wait_page() {
  local win=$1 name=$2 missing t
  shift 2
  for _ in $(seq 40); do
    page=$(read_window "$win" | squeeze)
    missing=""
    for t in "$@"; do
      case "$page" in *"$t"*) ;; *) missing="$missing \"$t\"" ;; esac
    done
    [ -z "$missing" ] && { cp "$work/shot.png" "$out/$name.png"; return 0; }
    sleep 0.25
  done
  cp "$work/shot.png" "$out/$name.png" 2>/dev/null
  fail "$name: the page does not say$missing; it reads: $page"
}
shown_windows() { xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | paste -s -d '|'; }
press() { xdotool windowactivate "$1" >/dev/null 2>&1; sleep 0.2; xdotool key "$2"; }

# --- through the pages, into the default folder: one of the user's own ----------------------
timeout 300 wine 'C:\TavrinBackup-setup.exe' </dev/null >/dev/null 2>&1 &
setup_win=$(wait_window "Tavrin Backup $version Setup" 300) ||
  fail "setup: its window did not open; the windows shown: $(shown_windows)"
wait_page "$setup_win" windows-setup-1-welcome "welcometotavrinbackup$version" \
  "whichbacksupthetoylibrary" "restoretavrinbackup" "whichputs" "backupback" \
  "startmenu" "foryoualone" "withoutadministratorrights" "appdata" "programs" \
  "settingsandbackupsalreadytherearekept" "clicknexttocontinue."
# In the volunteer's words: no file names.
for t in zip.exe backup.ini tavrinbackup.exe tavrinrestore.exe; do
  case "$page" in *"$t"*) fail "the welcome page names $t: $page" ;; esac
done
press "$setup_win" Return
# (The folder it offers is shown selected, which the reading cannot take: where it installs
# is checked on the disk below.)
wait_page "$setup_win" windows-setup-2-folder "chooseinstalllocation" \
  "settingsandbackupsalreadyinthatfolderarekept" "spacerequired"
echo "the folder page: space required: $(echo "$page" | sed -n 's/.*spacerequired:\([0-9.]*[kmg]b\).*/\1/p')"
press "$setup_win" Return
wait_page "$setup_win" windows-setup-3-installed "installationcomplete" "firstsettingswritten"
press "$setup_win" Return
wait_page "$setup_win" windows-setup-4-finish "completingtavrinbackupsetup" "starttavrinbackup"
press "$setup_win" Return
win=$(wait_window "Tavrin Backup Program" 600) || fail "the last page did not start the program"
default=$(find "$drive_c/users" -path '*AppData/Local/Programs/TavrinBackup' -type d | head -n 1)
[ -f "$default/TavrinBackup.exe" ] || fail "default: not installed into the user's own folder of programs"
started=$(pgrep -f 'AppData.Local.Programs.TavrinBackup.TavrinBackup\.exe' | head -n 1)
[ -n "$started" ] || fail "the last page started another program"
[ "$(readlink "/proc/$started/cwd")" = "$default" ] ||
  fail "the last page started the program in $(readlink "/proc/$started/cwd"), not in its folder"
sleep 0.5
import -window "$win" "$out/windows-setup-5-started.png" 2>/dev/null
click "$win" 372 152  # Exit
for _ in $(seq 50); do kill -0 "$started" 2>/dev/null || break; sleep 0.1; done
kill -0 "$started" 2>/dev/null && fail "the started program did not end on Exit"
echo "through the pages, started from the last page: ok"

# --- silently, into the default folder (over the one before) -----------------------------------
run_windows "C:\\TavrinBackup-setup.exe /S" || fail "the installation into the default folder failed"
[ -f "$default/TavrinBackup.exe" ] || fail "default: not installed into the user's own folder of programs"
echo "default folder of the user's own: ok"

# --- silently, into the folder given ---------------------------------------------------------
day_before=$(date +%Y%m%d)
run_windows "C:\\TavrinBackup-setup.exe /S /D=$app_win" || fail "the installer failed"
day_after=$(date +%Y%m%d)
for f in TavrinBackup.exe TavrinRestore.exe zip/zip.exe tavrinbackup.ico Uninstall.exe backup.ini; do
  [ -f "$app/$f" ] || fail "install: no $f in the installed folder: $(ls -R "$app" 2>&1)"
done
cmp -s "$app/TavrinBackup.exe" "$build/app/TavrinBackup.exe" || fail "install: another program"
cmp -s "$app/TavrinRestore.exe" "$build/app/TavrinRestore.exe" || fail "install: another restore program"
cmp -s "$app/zip/zip.exe" "$build/app/zip/zip.exe" || fail "install: another zip program"
cmp -s "$app/tavrinbackup.ico" "$icon" || fail "install: another icon"
[ "$(cat "$app/backup.ini")" = "$(printf '[Setup]\r\nLocationBackup=C:\\\r\nDatabase=\r')" ] ||
  fail "install: the first settings are $(cat -A "$app/backup.ini")"
python3 "$here/../windows_programs.py" --version "$version" --product "Tavrin Backup" \
  --publisher "$publisher" --description "Uninstall.exe=Uninstall Tavrin Backup" \
  "$app/TavrinBackup.exe" "$app/TavrinRestore.exe" "$app/zip/zip.exe" --setup "$app/Uninstall.exe" ||
  fail "install: the installed programs are not fit for Windows"
lnk=$(menu_entry)
[ -n "$lnk" ] || fail "install: no Start-menu entry"
grep -a -q -i 'TavrinBackup.exe' "$lnk" || fail "install: the Start-menu entry names no program"
restore_lnk=$(menu_entry "Restore Tavrin Backup")
[ -n "$restore_lnk" ] || fail "install: no Start-menu entry \"Restore Tavrin Backup\""
grep -a -q -i 'TavrinRestore.exe' "$restore_lnk" ||
  fail "install: the entry \"Restore Tavrin Backup\" names another program"
# The Start menu holds the two entries; the uninstaller is reached through the list of programs.
ours=$(ls "$(menu_dir)" | grep -i -E 'tavrin|uninstall' | paste -s -d '|')
[ "$ours" = "Restore Tavrin Backup.lnk|Tavrin Backup.lnk" ] || fail "install: the Start menu holds $ours"
echo "installed: ok"

# --- the entry in the system's list of programs ------------------------------------------------
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TavrinBackup'
timeout 60 wine reg query "$key" </dev/null 2>/dev/null | tr -d '\r' > "$work/entry"
value() { sed -n "s/^    $1    REG_[A-Z_]*    //p" "$work/entry"; }
expect() { [ "$(value "$1")" = "$2" ] || fail "list of programs: $1 is \"$(value "$1")\", not \"$2\""; }
expect DisplayName "Tavrin Backup"
expect Publisher "$publisher"
expect DisplayVersion "$version"
expect InstallLocation "$app_win"
expect DisplayIcon "$app_win\\tavrinbackup.ico"
expect UninstallString "\"$app_win\\Uninstall.exe\""
expect QuietUninstallString "\"$app_win\\Uninstall.exe\" /S"
bytes=$(stat -c %s "$app/TavrinBackup.exe" "$app/TavrinRestore.exe" "$app/zip/zip.exe" "$app/tavrinbackup.ico" \
  "$app/Uninstall.exe" | awk '{ s += $1 } END { print s }')
expect EstimatedSize "$(printf '0x%x' $(((bytes + 1023) / 1024)))"
case "$(value InstallDate)" in
  "$day_before" | "$day_after") ;;
  *) fail "list of programs: InstallDate is \"$(value InstallDate)\", not the day ($day_after)" ;;
esac
echo "list of programs: ok ($(($(value EstimatedSize))) KB)"

# --- the installed program, started from its Start-menu entry --------------------------------
timeout 30 wine start /unix "$lnk" </dev/null >/dev/null 2>&1
win=$(wait_window "Tavrin Backup Program" 600) || fail "run: the window did not open"
sleep 0.5
import -window "$win" "$out/windows-installed-window.png" 2>/dev/null
geometry=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ { print $2 }')
[ "$geometry" = 431x194 ] || fail "run: the client area is $geometry, not 431x194"
xdotool search --onlyvisible --name '^Tavrin$' >/dev/null 2>&1 && fail "run: a message box at start"

# --- while it is open: nothing is installed over it or removed -------------------------------
# Whether a program of this test's own Wine prefix runs whose command line matches: other tests
# may run the same programs in their prefixes at the same time.
ours() {
  local pid
  for pid in $(pgrep -f "$1"); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -q -x -F "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
# The installed program's process (its path names the test's own folder).
running() { ours 'Tavrin Test.Backup.TavrinBackup\.exe'; }
# Every file of the folder, its size, time and contents, and the list of programs' entry.
folder_state() {
  (cd "$app" && find . -printf '%p %s %T@\n' | sort && find . -type f -exec md5sum {} + | sort)
  timeout 60 wine reg query "$key" </dev/null 2>/dev/null | tr -d '\r'
}
# Runs a Windows command line as a batch file does, which waits for the program; its status is
# the program's. (A batch file passes "/D=" and "_?=" as they stand, blanks and all.)
windows_status() {
  printf '%s\r\nexit /b %%ERRORLEVEL%%\r\n' "$1" > "$drive_c/tavrin-run.bat"
  timeout 120 wine cmd /c 'C:\tavrin-run.bat' </dev/null >/dev/null 2>&1
}
# While the program $1 is open: a silent installation and a silent uninstall end with a failing
# status and change nothing. The uninstaller, run as the list of programs runs it, starts a copy
# of itself and ends at once, with status 0; run in its folder (_?=) it ends when done, with the
# status of its work.
refused_while_open() {
  local before status what
  before=$(folder_state)
  for what in install uninstall; do
    if [ $what = install ]; then
      windows_status "C:\\TavrinBackup-setup.exe /S /D=$app_win"
    else
      windows_status "\"$app_win\\Uninstall.exe\" /S _?=$app_win"
    fi
    status=$?
    [ "$status" -ne 0 ] || fail "a silent $what while $1 is open: it ended with status 0"
    [ "$status" -ne 124 ] || fail "a silent $what while $1 is open: it did not end"
    [ "$(folder_state)" = "$before" ] || fail "a silent $what while $1 is open: the folder or its entry changed"
  done
  timeout 120 wine "$app_win\\Uninstall.exe" /S </dev/null >/dev/null 2>&1
  for _ in $(seq 300); do ours 'Au_\.exe' || break; sleep 0.1; done
  ours 'Au_\.exe' && fail "the uninstaller's copy did not end while $1 is open"
  [ "$(folder_state)" = "$before" ] || fail "the uninstaller, while $1 is open: the folder or its entry changed"
  echo "while $1 is open: a silent installation and uninstall refused (status $status), nothing changed: ok"
}
refused_while_open "Tavrin Backup"

# Through the pages: the installer asks to close the program, names it, and goes on with Retry
# once it is closed.
timeout 300 wine cmd /c "start /wait C:\\TavrinBackup-setup.exe /D=$app_win" </dev/null >/dev/null 2>&1 &
setup_win=$(wait_window "Tavrin Backup $version Setup" 300) || fail "over the open program: no setup window"
wait_page "$setup_win" windows-open-1-welcome "welcometotavrinbackup$version"
press "$setup_win" Return
wait_page "$setup_win" windows-open-2-folder "chooseinstalllocation"
press "$setup_win" Return
# The question is a box of the installer's own title, beside its window.
question=""
for _ in $(seq 300); do
  question=$(xdotool search --onlyvisible --name "^Tavrin Backup $version Setup\$" 2>/dev/null |
    grep -v -x -F "$setup_win" | tail -n 1)
  [ -n "$question" ] && break
  sleep 0.1
done
[ -n "$question" ] || fail "over the open program: the installer asked nothing; the windows shown: $(shown_windows)"
wait_page "$question" windows-open-3-question "tavrinbackup" "isopen." "pleaseclose" \
  "thenpressretry" "changesnothing"
# The user brings the program's window in front and closes it.
activate "$win"
click "$win" 372 152  # Exit
for _ in $(seq 50); do running || break; sleep 0.1; done
running && fail "run: Exit did not end the program"
press "$question" Return  # Retry, the box's first button
wait_page "$setup_win" windows-open-4-installed "installationcomplete" "settingskept"
press "$setup_win" Return
wait_page "$setup_win" windows-open-5-finish "completingtavrinbackupsetup"
press "$setup_win" Return
# Its last page starts the program again; it is closed as before.
win=$(wait_window "Tavrin Backup Program" 600) || fail "over the open program: the last page did not start it"
click "$win" 372 152  # Exit
for _ in $(seq 50); do running || break; sleep 0.1; done
running && fail "run: Exit did not end the program started again"
echo "installed program runs; the installer through its pages waited for it: ok"

# --- the restore program, started from its Start-menu entry: it lists the folder's backups ----
timeout 30 wine start /unix "$restore_lnk" </dev/null >/dev/null 2>&1
win=$(wait_window "Restore Tavrin Backup" 600) || fail "restore: the window did not open"
sleep 0.5
import -window "$win" "$out/windows-installed-restore.png" 2>/dev/null
xdotool search --onlyvisible --name '^Tavrin$' >/dev/null 2>&1 && fail "restore: a message box at start"
refused_while_open "Restore Tavrin Backup"
click "$win" 420 263  # Close
restoring() { ours 'Tavrin Test.Backup.TavrinRestore\.exe'; }
for _ in $(seq 50); do restoring || break; sleep 0.1; done
restoring && fail "restore: Close did not end the program"
echo "installed restore program runs: ok"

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
# The uninstaller runs from a copy of itself and ends after the program that started it.
uninstalled() {
  for _ in $(seq 300); do [ -e "$1/Uninstall.exe" ] || break; sleep 0.1; done
  for f in TavrinBackup.exe TavrinRestore.exe zip/zip.exe zip tavrinbackup.ico Uninstall.exe; do
    [ ! -e "$1/$f" ] || fail "uninstall: $f is still there"
  done
}
timeout 120 wine "$app_win\\Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
uninstalled "$app"
cmp -s "$app/backup.ini" "$work/settings" || fail "uninstall: backup.ini did not stay"
[ -f "$app/backup/TL_TAVRIN_1_1_2026_9_0.ZIP" ] || fail "uninstall: the backup folder did not stay"
timeout 60 wine reg query "$key" </dev/null >/dev/null 2>&1 && fail "uninstall: the list of programs still names it"
echo "uninstalled silently, settings and backups kept: ok"

# --- a folder with nothing of the user's in it goes whole ------------------------------------
fresh="$drive_c/Tavrin Test/Fresh"
run_windows 'C:\TavrinBackup-setup.exe /S /D=C:\Tavrin Test\Fresh' || fail "fresh: the installation failed"
[ -f "$fresh/backup.ini" ] || fail "fresh: no first settings"
mkdir -p "$fresh/backup"
timeout 120 wine 'C:\Tavrin Test\Fresh\Uninstall.exe' /S </dev/null >/dev/null 2>&1 ||
  fail "fresh: the uninstaller failed"
for _ in $(seq 300); do [ -e "$fresh" ] || break; sleep 0.1; done
[ ! -e "$fresh" ] || fail "fresh: the folder stayed, holding $(cd "$fresh" && find . | paste -s -d ' ')"
echo "uninstalled silently, the unchanged first settings and the empty backup folder gone: ok"

# --- the uninstaller's pages say what stays, and where ---------------------------------------
# The default folder (installed twice above): its own backup folder, and the Start-menu entry
# the installations made.
mkdir -p "$default/backup"
echo archive > "$default/backup/TL_TAVRIN_1_1_2026_9_0.ZIP"
printf '[Setup]\r\nLocationBackup=E:\\\r\nDatabase=C:\\Toys\\toys.mde\r\n' > "$default/backup.ini"
timeout 120 wine "$(find "$default" -name Uninstall.exe)" </dev/null >/dev/null 2>&1 &
# (NSIS ends the uninstaller's title with a blank.)
uninst_win=$(wait_window "Tavrin Backup $version Uninstall *" 300) ||
  fail "uninstall: its window did not open; the windows shown: $(shown_windows)"
wait_page "$uninst_win" windows-uninstall-1-confirm "uninstalltavrinbackup" "backup.ini" \
  "thefolderbackup" "stayinthatfolder" "appdata" "programs"
press "$uninst_win" Return
wait_page "$uninst_win" windows-uninstall-2-done "uninstallationcomplete" "yoursettingsstay" \
  "yourarchivesstay"
press "$uninst_win" Return
uninstalled "$default"
[ -f "$default/backup.ini" ] && [ -f "$default/backup/TL_TAVRIN_1_1_2026_9_0.ZIP" ] ||
  fail "uninstall: the settings or the backups did not stay"
[ -z "$(menu_entry)" ] || fail "uninstall: the Start-menu entry is still there"
[ -z "$(menu_entry "Restore Tavrin Backup")" ] || fail "uninstall: the restore's Start-menu entry is still there"
echo "uninstalled through its pages, what stays told: ok"
