#!/bin/sh
# Times one backup of a 256 MiB database (half text, half random bytes) by the tool against
# the same work done by hand with Info-ZIP zip: zip, cp to the local backup folder, cp to the
# stick, sync, and a cmp of the stick's copy (the tool reads its copies back too). With every
# processor, then with 2 (taskset, both sides). Three rounds each, taking turns; the best time
# of each side counts. Also prints the tool's processor time during the zip wait against the
# zip program's, and the tool's peak memory.
#
#   bench/backup.sh [build folder] [database MiB]    (default: build, 256)
set -eu

build=$(cd "${1:-build}" && pwd)
size_mib=${2:-256}
bench=$build/bench/bench_backup
[ -x "$bench" ] || { echo "no $bench: build the project first" >&2; exit 2; }
zip=$build/app/zip/zip

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-backup-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/app/zip" "$tmp/stick" "$tmp/hand/backup" "$tmp/hand/stick/backup"
cp "$zip" "$tmp/app/zip/zip"

echo "making a $size_mib MiB database in $tmp"
half=$((size_mib / 2))
{ seq 1 100000000 | head -c "${half}M"; head -c "${half}M" /dev/urandom; } >"$tmp/daten.mde"

now() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
field() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

for set in all 2; do
  if [ "$set" = all ]; then bind=""; n=$(nproc); else bind="taskset -c 0,1"; n=2; fi
  best_ours="" best_hand=""
  for round in 1 2 3; do
    sync; sleep 1
    rm -rf "$tmp/app/backup" "$tmp/stick/"* "$tmp/app/backup.ini"
    $bind "$bench" "$tmp/app" "$tmp/stick" "$tmp/daten.mde" >"$tmp/ours.txt" 2>"$tmp/ours.err" ||
      { cat "$tmp/ours.err"; exit 1; }
    best_ours=$(least "$(field seconds "$tmp/ours.txt")" "$best_ours")

    sync; sleep 1
    rm -f "$tmp"/hand/*.zip "$tmp"/hand/backup/* "$tmp"/hand/stick/backup/*
    t0=$(now)
    $bind zip -q "$tmp/hand/work.zip" "$tmp/daten.mde"
    $bind cp "$tmp/hand/work.zip" "$tmp/hand/backup/TL.ZIP"
    $bind cp "$tmp/hand/backup/TL.ZIP" "$tmp/hand/stick/backup/TL.ZIP"
    sync
    $bind cmp "$tmp/hand/backup/TL.ZIP" "$tmp/hand/stick/backup/TL.ZIP"
    t1=$(now)
    best_hand=$(least "$(minus "$t1" "$t0")" "$best_hand")
    echo "$n processors, round $round: tool $(field seconds "$tmp/ours.txt") s," \
      "by hand $(minus "$t1" "$t0") s"
  done
  if [ "$set" = all ]; then goal=0.3; else goal=0.75; fi
  echo "backup of $size_mib MiB on $n processors: tool $best_ours s, by hand $best_hand s," \
    "ratio $(awk -v a="$best_ours" -v b="$best_hand" 'BEGIN { printf "%.3f", a / b }')" \
    "(goal <= $goal)"
  self=$(field self_cpu "$tmp/ours.txt")
  zipcpu=$(field zip_cpu "$tmp/ours.txt")
  echo "processor time during the zip wait: tool $self s, zip $zipcpu s," \
    "$(awk -v a="$self" -v b="$zipcpu" 'BEGIN { printf "%.3f", 100 * a / b }') % (goal <= 2 %)"
  echo "peak memory of the tool: $(($(field peak_kib "$tmp/ours.txt") / 1024)) MiB (goal < 64 MiB)"
done
