#!/bin/sh
# Times the restore of a 256 MiB database against its floor. The restore is the real one
# (bench_restore restore: RestoreBackup over an existing database, without the window: the
# entry inflated and checked into a temporary file, flushed, read back past the cache and
# checked again, the earlier database kept aside by a second name, the new one renamed in).
# The floor is the least any restore must do (bench_restore floor: the same entry inflated
# with zlib in one pass, as the restore inflates it, written to a new file and fdatasync'd).
# Two kinds of database, packed by the tool's zip program: a SQLite database of toys and loans
# and a file of half base64 text, half random bytes. With every processor, then with 2
# (taskset). N rounds, taking turns, each run after `sync` and a drop of the page cache (as
# root the whole cache, else the archive's and the database's pages); prints the best and the
# median of each side and their ratios (goal <= 1.3).
#
# The archive lies on a stick: a folder on a file system apart from the database's and the
# system's, as the runs require of a stick (they refuse one on the computer's own disk): a
# folder of TAVRIN_TEST_STICKS when it is set, else of /dev/shm (a tmpfs), as the tests keep
# theirs. The database and the floor's file stay in TMPDIR (default /tmp).
#
#   bench/restore.sh [build folder] [database MiB] [rounds] [kinds]
#                                               (default: build, 256, 5, "sqlite mix")
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
size_mib=${2:-256}
rounds=${3:-5}
kinds=${4:-sqlite mix}
bench=$build/bench/bench_restore
zip=$build/app/zip/zip
for f in "$bench" "$zip"; do
  [ -x "$f" ] || { echo "no $f: build the project first" >&2; exit 2; }
done
for p in taskset python3; do
  command -v $p >/dev/null || { echo "needs $p (bash scripts/setup-debian.sh)" >&2; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-restore-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=stick.sh
. "$here/stick.sh"
stick=$(bench_stick "$tmp" tavrin-restore-bench-stick) || exit 2
trap 'rm -rf "$tmp" "$stick"' EXIT
mkdir -p "$stick/Backup" "$tmp/lib"
archive=$stick/Backup/TL_TAVRIN_5_3_2026_9_7.ZIP
db=$tmp/lib/daten.mde
floor=$tmp/lib/floor.mde

if [ -w /proc/sys/vm/drop_caches ]; then
  drops="the whole page cache"
else
  drops="the archive's and the database's pages"
fi

# Puts what was written on the disk and the files out of the page cache.
cold() {
  sync
  if [ -w /proc/sys/vm/drop_caches ]; then
    echo 3 >/proc/sys/vm/drop_caches
  else
    for f in "$archive" "$db"; do
      dd if="$f" of=/dev/null iflag=nocache count=0 status=none
    done
  fi
}

field() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# The best and the median of the numbers given.
best() { printf '%s\n' "$@" | sort -g | head -n 1; }
median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One side, timed after a cold cache; prints its seconds.
restore() {
  rm -f "$tmp"/lib/daten.before-restore-*
  cold
  $bind "$bench" restore "$archive" "$db" >"$tmp/out.txt" 2>"$tmp/err.txt" ||
    { cat "$tmp/err.txt" >&2; exit 1; }
  field seconds "$tmp/out.txt"
}
floor() {
  rm -f "$floor"
  cold
  $bind "$bench" floor "$archive" "$floor" >"$tmp/out.txt" 2>"$tmp/err.txt" ||
    { cat "$tmp/err.txt" >&2; exit 1; }
  field seconds "$tmp/out.txt"
}

echo "restores of $size_mib MiB in $tmp, the archive in $stick; $(nproc) processors; before each run: sync, and" \
  "a drop of $drops"
for kind in $kinds; do
  echo "making a $size_mib MiB database ($kind) and its backup"
  rm -f "$tmp"/lib/*
  python3 "$here/make_database.py" "$kind" "$db" "$size_mib"
  (cd "$tmp/lib" && "$zip" "$archive" daten.mde >/dev/null)
  cp "$db" "$tmp/lib/earlier.mde"
  for set in all 2; do
    if [ "$set" = all ]; then bind=""; n=$(nproc); else bind="taskset -c 0,1"; n=2; fi
    ours="" least=""
    round=1
    while [ "$round" -le "$rounds" ]; do
      # The existing database the restore replaces: an earlier copy, never the restored one.
      cp "$tmp/lib/earlier.mde" "$db"
      if [ $((round % 2)) = 1 ]; then
        r=$(restore)
        f=$(floor)
      else
        f=$(floor)
        r=$(restore)
      fi
      cmp -s "$floor" "$db" || { echo "the restored database is not the floor's file" >&2; exit 1; }
      ours="$ours $r" least="$least $f"
      echo "$kind, $n processors, round $round: restore $r s, floor $f s"
      round=$((round + 1))
    done
    # shellcheck disable=SC2086
    br=$(best $ours) mr=$(median $ours) bf=$(best $least) mf=$(median $least)
    echo "$kind restore of $size_mib MiB on $n processors: restore best $br s, median $mr s;" \
      "floor (zlib inflate + write + fdatasync) best $bf s, median $mf s;" \
      "ratio $(ratio "$br" "$bf") of the best, $(ratio "$mr" "$mf") of the medians (goal <= 1.3)"
  done
done
