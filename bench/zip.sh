#!/bin/sh
# Times the tool's zip program against `pigz --zip -6` on two kinds of database: a SQLite
# database of toys and loans (text, dates and numbers) and a file of half base64 text, half
# random bytes; with every processor and with 2 (taskset). Five rounds, taking turns; the best
# time of each counts. Prints the ratios to pigz of time, archive size and peak memory, then
# where the zip program's time goes on the SQLite database. With a Windows build folder, also
# times its zip.exe under Wine beside the Linux one.
#
#   bench/zip.sh [build folder] [database MiB] [Windows build folder]   (default: build, 256)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
size_mib=${2:-256}
windows=${3:-}
zip=$build/app/zip/zip
[ -x "$zip" ] || { echo "no $zip: build the project first" >&2; exit 2; }
for p in pigz taskset python3; do
  command -v $p >/dev/null || { echo "needs $p (bash scripts/setup-debian.sh)" >&2; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-zip-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cores=$(nproc)
echo "databases of $size_mib MiB in $tmp; $cores processors"
for kind in sqlite mix; do
  python3 "$here/make_database.py" $kind "$tmp/$kind.mde" "$size_mib"
done

# Runs a command and prints its wall time and peak memory (KiB).
timed() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1; }
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
most() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a > b) ? a : b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

for kind in sqlite mix; do
  db=$tmp/$kind.mde
  for set in all 2; do
    if [ "$set" = all ]; then bind=""; n=$cores; else bind="taskset -c 0,1"; n=2; fi
    best_ours="" best_pigz="" peak_ours="" peak_pigz=""
    for round in 1 2 3 4 5; do
      sync
      r=$(timed sh -c "rm -f '$tmp/ours.zip'; $bind '$zip' '$tmp/ours.zip' '$db'")
      best_ours=$(least "${r% *}" "$best_ours")
      peak_ours=$(most "${r#* }" "$peak_ours")
      sync
      r=$(timed sh -c "$bind pigz --zip -6 -c '$db' >'$tmp/pigz.zip'")
      best_pigz=$(least "${r% *}" "$best_pigz")
      peak_pigz=$(most "${r#* }" "$peak_pigz")
    done
    ours=$(stat -c %s "$tmp/ours.zip") pigz=$(stat -c %s "$tmp/pigz.zip")
    echo "$kind, $n processors: zip program $best_ours s, pigz --zip $best_pigz s," \
      "time ratio $(ratio "$best_ours" "$best_pigz") (goal <= 0.6);" \
      "size $ours against $pigz bytes, ratio $(ratio "$ours" "$pigz") (goal <= 1.03);" \
      "peak memory $((peak_ours / 1024)) MiB against $((peak_pigz / 1024)) MiB (goal < 64 MiB)"
  done
done

# Where the time goes, with every processor, on the SQLite database: the read alone (from the
# page cache), the program with its archive on a memory file system (read, deflate, join, no
# disk), and the flush of the archive to the disk as the system call trace shows it.
db=$tmp/sqlite.mde
sync
read_s=$(timed cat "$db" | cut -d' ' -f1)
shm=/dev/shm
if [ -d "$shm" ] && [ -w "$shm" ]; then
  mem=$(mktemp -d "$shm/tavrin-zip-bench-XXXXXX")
  best=""
  for round in 1 2 3; do
    r=$(timed sh -c "rm -f '$mem/a.zip'; '$zip' '$mem/a.zip' '$db'")
    best=$(least "${r% *}" "$best")
  done
  rm -rf "$mem"
  echo "sqlite: read alone $read_s s; read + deflate + join (archive in memory) $best s"
fi
if command -v strace >/dev/null; then
  rm -f "$tmp/ours.zip"
  sync
  strace -f -T -e trace=fsync -o "$tmp/trace" "$zip" "$tmp/ours.zip" "$db"
  flush=$(awk -F'<' '/fsync/ { s += $2 } END { printf "%.3f", s }' "$tmp/trace")
  echo "sqlite: flush of the archive and its folder to the disk: $flush s"
fi

# The Windows zip.exe under Wine, in the Windows build's own prefix, beside the Linux one.
if [ -n "$windows" ]; then
  windows=$(cd "$windows" && pwd)
  exe=$windows/app/zip/zip.exe
  [ -f "$exe" ] || { echo "no $exe: build the Windows preset first" >&2; exit 2; }
  export TAVRIN_WINEPREFIX=$windows/wine
  bash "$here/../cmake/wine-start.sh" "$TAVRIN_WINEPREFIX" >/dev/null
  for kind in sqlite mix; do
    db=$tmp/$kind.mde
    best_wine="" best_linux=""
    for round in 1 2 3; do
      r=$(timed sh -c "rm -f '$tmp/wine.zip'; '$here/../cmake/wine-run.sh' '$exe' 'Z:$tmp/wine.zip' 'Z:$db'")
      best_wine=$(least "${r% *}" "$best_wine")
      r=$(timed sh -c "rm -f '$tmp/ours.zip'; '$zip' '$tmp/ours.zip' '$db'")
      best_linux=$(least "${r% *}" "$best_linux")
    done
    echo "$kind: zip.exe under Wine $best_wine s, Linux zip $best_linux s, ratio" \
      "$(ratio "$best_wine" "$best_linux"); archive $(stat -c %s "$tmp/wine.zip") bytes"
  done
  bash "$here/../cmake/wine-stop.sh" "$TAVRIN_WINEPREFIX"
fi
