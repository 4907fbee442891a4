#!/usr/bin/env bash
# The one installer on one kind of Windows: installed silently into a Wine prefix of that kind
# (the tests' 32-bit or 64-bit prefix), it must put there the programs built for that kind,
# byte for byte, and the installed zip program must make there an archive that Linux's unzip
# reads back.
#
# windows_install_set.sh SETUP.exe PREFIX APPDIR
#   APPDIR: the application folder of the programs this kind of Windows must get.
set -euo pipefail
setup=$1 prefix=$2 app=$3
fail() { echo "FAILED: $*" >&2; exit 1; }
run() { TAVRIN_WINEPREFIX=$prefix "$(dirname "$0")/../../cmake/wine-run.sh" "$@"; }

kind=$(sed -n 's/^#arch=//p' "$prefix/system.reg")
[ -n "$kind" ] || fail "$prefix is not a booted Wine prefix"
# A folder of this test's own in the prefix's drive C:, empty before the installation.
dir=$prefix/drive_c/tavrin-installer-set
folder='C:\tavrin-installer-set'
rm -rf "$dir"
status=0
run "$setup" /S "/D=$folder" || status=$?
[ "$status" -eq 0 ] || fail "the silent installation on $kind ended with status $status"
for program in TavrinBackup.exe TavrinRestore.exe zip/zip.exe; do
  [ -f "$dir/$program" ] || fail "the installation on $kind has no $program"
  cmp -s "$app/$program" "$dir/$program" ||
    fail "the installation on $kind has a $program that is not the one of $app"
done

# The installed zip program runs on this kind of Windows.
for i in $(seq 2000); do echo "toy $i of the library"; done >"$dir/Tavrinv7.mde"
status=0
run "$folder\\zip\\zip.exe" "$folder\\Tavrinv5.zip" "$folder\\Tavrinv7.mde" >/dev/null || status=$?
[ "$status" -eq 0 ] || fail "the installed zip program on $kind ended with status $status"
unzip -p "$dir/Tavrinv5.zip" | cmp -s - "$dir/Tavrinv7.mde" ||
  fail "the archive of the installed zip program on $kind does not hold the database"
rm -rf "$dir"
echo "ok: the installer put the programs of $app on $kind, and its zip program runs there"
