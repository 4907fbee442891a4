#!/bin/sh
# Times the tool's zip program against `pigz --zip` on a 256 MiB database (half text, half
# random bytes), with every processor and with 2 (taskset), and compares the archive's size
# with Info-ZIP zip's. Five rounds, taking turns; the best time of each counts. Then where the
# zip program's time goes: reading the database, deflating, writing and flushing the archive.
#
#   bench/zip.sh [build folder] [database MiB]    (default: build, 256)
set -eu

build=$(cd "${1:-build}" && pwd)
size_mib=${2:-256}
zip=$build/app/zip/zip
[ -x "$zip" ] || { echo "no $zip: build the project first" >&2; exit 2; }
for p in pigz zip taskset; do
  command -v $p >/dev/null || { echo "needs $p (bash scripts/setup-debian.sh)" >&2; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-zip-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
db=$tmp/daten.mde
half=$((size_mib / 2))
{ seq 1 100000000 | head -c "${half}M"; head -c "${half}M" /dev/urandom; } >"$db"
cores=$(nproc)
echo "database: $size_mib MiB in $tmp; $cores processors"

# Runs a command and prints its wall time and peak memory (KiB).
timed() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1; }
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

for set in all 2; do
  if [ "$set" = all ]; then bind=""; n=$cores; else bind="taskset -c 0,1"; n=2; fi
  best_ours="" best_pigz="" peak=0
  for round in 1 2 3 4 5; do
    sync
    r=$(timed sh -c "rm -f '$tmp/ours.zip'; $bind '$zip' '$tmp/ours.zip' '$db'")
    best_ours=$(least "${r% *}" "$best_ours")
    [ "${r#* }" -gt "$peak" ] && peak=${r#* }
    sync
    r=$(timed sh -c "$bind pigz --zip -c '$db' >'$tmp/pigz.zip'")
    best_pigz=$(least "${r% *}" "$best_pigz")
  done
  echo "$n processors: zip program $best_ours s, pigz --zip $best_pigz s," \
    "ratio $(ratio "$best_ours" "$best_pigz") (goal <= 1.15); peak memory $((peak / 1024)) MiB" \
    "(goal < 64 MiB)"
done

zip -q "$tmp/infozip.zip" "$db"
ours=$(stat -c %s "$tmp/ours.zip") info=$(stat -c %s "$tmp/infozip.zip")
pigz=$(stat -c %s "$tmp/pigz.zip")
echo "archive: zip program $ours bytes, Info-ZIP zip $info, pigz --zip $pigz;" \
  "ratio to Info-ZIP $(ratio "$ours" "$info") (goal <= 1.01)"

# Where the time goes, with every processor: the read alone (from the page cache), the
# program with its archive on a memory file system (reading and deflating, no disk), and the
# flush of the archive to the disk as the system call trace shows it.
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
  echo "read alone $read_s s; read + deflate (archive in memory) $best s"
fi
if command -v strace >/dev/null; then
  rm -f "$tmp/ours.zip"
  sync
  strace -f -T -e trace=fsync -o "$tmp/trace" "$zip" "$tmp/ours.zip" "$db"
  flush=$(awk -F'<' '/fsync/ { s += $2 } END { printf "%.3f", s }' "$tmp/trace")
  echo "flush of the archive and its folder to the disk: $flush s"
fi
