#!/bin/sh
# Times one backup of a database (256 MiB unless told) by the tool against the same work done
# by hand: zip, cp to the local backup folder, cp to the stick, sync, and a cmp of the stick's
# copy (the tool reads its copies back too); the hand-made script once with Info-ZIP zip and
# once with `pigz --zip -6` in its place. Two kinds of database: a SQLite database of toys and
# loans and a file of half base64 text, half random bytes. With every processor, then with 2 (taskset,
# every side). Three rounds each, taking turns; the best time of each side counts. Also prints
# how much of the tool's time is its zip program, the tool's processor time during the zip wait
# against the zip program's, and the tool's peak memory. And the run's floor, its own steps done
# back to back in the same rounds: the deflate by the tool's zip program into memory (a file of
# /dev/shm), the flushed writes of the local copy and of the stick copy (dd conv=fdatasync) and
# the direct reads of both back (dd iflag=direct), with the tool's ratio to it.
#
# The run refuses a stick on the computer's own disk or the database's, so the stick (the
# tool's and the hand-made script's) is a folder on a file system apart from both: a folder of
# TAVRIN_TEST_STICKS when it is set, else of /dev/shm (a tmpfs), as the tests keep theirs. The
# database and the local copies stay in TMPDIR (default /tmp).
#
#   bench/backup.sh [build folder] [database sizes, MiB] [kinds]
#                                               (default: build, 256, "sqlite mix")
#
# e.g. bench/backup.sh build "16 256 1024" sqlite: each size in turn, each kind of each size.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
sizes=${2:-256}
kinds=${3:-sqlite mix}
bench=$build/bench/bench_backup
[ -x "$bench" ] || { echo "no $bench: build the project first" >&2; exit 2; }
for p in zip pigz taskset python3; do
  command -v $p >/dev/null || { echo "needs $p (bash scripts/setup-debian.sh)" >&2; exit 2; }
done
zip=$build/app/zip/zip

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-backup-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=stick.sh
. "$here/stick.sh"
stick=$(bench_stick "$tmp" tavrin-backup-bench-stick) || exit 2
trap 'rm -rf "$tmp" "$stick"' EXIT
mkdir -p "$tmp/app/zip" "$stick/tool" "$tmp/hand/backup" "$stick/hand/backup" \
  "$tmp/floor" "$stick/floor"
# The floor's deflate writes into memory: a folder of /dev/shm, else the stick's folder.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  memory=$(mktemp -d /dev/shm/tavrin-backup-bench-deflate-XXXXXX)
else
  memory=$stick/floor
fi
trap 'rm -rf "$tmp" "$stick" "$memory"' EXIT
cp "$zip" "$tmp/app/zip/zip"

now() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
field() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

# The run's floor: its own steps back to back; prints the wall time of the deflate and of the
# whole, into deflate_s and floor_s.
floor() {
  sync
  sleep 1
  rm -f "$memory/work.zip" "$tmp/floor/TL.ZIP" "$stick/floor/TL.ZIP"
  t0=$(now)
  $bind "$zip" "$memory/work.zip" "$db" >/dev/null
  t1=$(now)
  $bind dd if="$memory/work.zip" of="$tmp/floor/TL.ZIP" bs=4M conv=fdatasync status=none
  $bind dd if="$tmp/floor/TL.ZIP" of="$stick/floor/TL.ZIP" bs=4M conv=fdatasync status=none
  $bind dd if="$tmp/floor/TL.ZIP" of=/dev/null bs=4M iflag=direct status=none
  $bind dd if="$stick/floor/TL.ZIP" of=/dev/null bs=4M iflag=direct status=none
  t2=$(now)
  deflate_s=$(minus "$t1" "$t0") floor_s=$(minus "$t2" "$t0")
}

# The backup by hand, with the zip command given; prints its wall time.
by_hand() {
  sync
  sleep 1
  rm -f "$tmp"/hand/*.zip "$tmp"/hand/backup/* "$stick"/hand/backup/*
  t0=$(now)
  $bind sh -c "$1"
  $bind cp "$tmp/hand/work.zip" "$tmp/hand/backup/TL.ZIP"
  $bind cp "$tmp/hand/backup/TL.ZIP" "$stick/hand/backup/TL.ZIP"
  sync
  $bind cmp "$tmp/hand/backup/TL.ZIP" "$stick/hand/backup/TL.ZIP"
  t1=$(now)
  minus "$t1" "$t0"
}

for size_mib in $sizes; do
  for kind in $kinds; do
    db=$tmp/daten.mde
    echo "making a $size_mib MiB database ($kind) in $tmp; the stick in $stick"
    python3 "$here/make_database.py" "$kind" "$db" "$size_mib"
    for set in all 2; do
      if [ "$set" = all ]; then bind=""; n=$(nproc); else bind="taskset -c 0,1"; n=2; fi
      best_ours="" best_hand="" best_pigz="" best_zip="" best_floor="" best_deflate=""
      for round in 1 2 3; do
        sync
        sleep 1
        rm -rf "$tmp/app/backup" "$stick/tool/"* "$tmp/app/backup.ini"
        $bind "$bench" "$tmp/app" "$stick/tool" "$db" >"$tmp/ours.txt" 2>"$tmp/ours.err" ||
          { cat "$tmp/ours.err"; exit 1; }
        ours=$(field seconds "$tmp/ours.txt")
        best_ours=$(least "$ours" "$best_ours")
        best_zip=$(least "$(field zip_seconds "$tmp/ours.txt")" "$best_zip")
        floor
        best_floor=$(least "$floor_s" "$best_floor")
        best_deflate=$(least "$deflate_s" "$best_deflate")
        hand=$(by_hand "zip -q '$tmp/hand/work.zip' '$db'")
        best_hand=$(least "$hand" "$best_hand")
        pigz=$(by_hand "pigz --zip -6 -c '$db' >'$tmp/hand/work.zip'")
        best_pigz=$(least "$pigz" "$best_pigz")
        echo "$kind, $n processors, round $round: tool $ours s, floor $floor_s s," \
          "by hand $hand s, by hand with pigz $pigz s"
      done
      if [ "$set" = all ]; then goal=0.1; else goal=0.35; fi
      echo "$kind backup of $size_mib MiB on $n processors: tool $best_ours s," \
        "by hand $best_hand s, ratio $(ratio "$best_ours" "$best_hand") (goal <= $goal);" \
        "by hand with pigz $best_pigz s, ratio $(ratio "$best_ours" "$best_pigz") (goal < 1)"
      echo "$kind floor of $size_mib MiB on $n processors: $best_floor s (deflate into memory" \
        "$best_deflate s, then the flushed local and stick copies and their direct reads)," \
        "tool to floor $(ratio "$best_ours" "$best_floor") (goal <= 1.15)"
      echo "of the tool's time: its zip program $best_zip s, the copies (written, flushed," \
        "read back and compared) and the checks $(minus "$best_ours" "$best_zip") s"
      self=$(field self_cpu "$tmp/ours.txt")
      zipcpu=$(field zip_cpu "$tmp/ours.txt")
      echo "processor time during the zip wait: tool $self s, zip $zipcpu s," \
        "$(awk -v a="$self" -v b="$zipcpu" 'BEGIN { printf "%.3f", 100 * a / b }') % (goal <= 2 %)"
      echo "peak memory of the tool: $(($(field peak_kib "$tmp/ours.txt") / 1024)) MiB" \
        "(goal < 64 MiB)"
    done
  done
done
