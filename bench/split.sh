#!/bin/sh
# Times the split of a 512 MiB file into 32 MiB pieces and the join back, ours against
# coreutils split and cat, each followed by sync since ours puts every piece on the disk before
# it goes on. Three rounds, the two sides taking turns; the best time of each side counts, as
# the disk of a shared machine is noisy. Prints the times, the ratios and the memory of ours.
#
#   bench/split.sh [build folder]     (default: build; needs <build>/bench/bench_split)
set -eu

build=${1:-build}
bench=$(cd "$build" && pwd)/bench/bench_split
[ -x "$bench" ] || { echo "no $bench: build the project first" >&2; exit 2; }

size_mib=512
piece_mib=32
piece=$((piece_mib * 1024 * 1024))
rounds=3

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-split-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/ours" "$tmp/theirs"

now() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
field() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
quiet() { sync; sleep 1; }

echo "making a $size_mib MiB file in $tmp"
head -c "${size_mib}M" /dev/urandom >"$tmp/original"
cp "$tmp/original" "$tmp/ours/db.zip"
cp "$tmp/original" "$tmp/theirs/db.zip"

best_ours_split="" best_theirs_split="" best_ours_join="" best_theirs_join=""
split_peak=0 join_peak=0 split_before=0 join_before=0
round=1
while [ "$round" -le "$rounds" ]; do
  rm -f "$tmp"/ours/*Disk* "$tmp"/theirs/piece.* "$tmp/theirs/joined"
  [ -f "$tmp/ours/db.zip" ] || cp "$tmp/original" "$tmp/ours/db.zip"
  quiet

  # Split: ours first in odd rounds, coreutils first in even ones.
  for side in $(if [ $((round % 2)) = 1 ]; then echo ours theirs; else echo theirs ours; fi); do
    if [ "$side" = ours ]; then
      "$bench" split "$tmp/ours/db.zip" "$piece" >"$tmp/out" 2>/dev/null
      t=$(field time "$tmp/out")
      best_ours_split=$(least "$t" "$best_ours_split")
      split_peak=$(field rss_peak "$tmp/out") split_before=$(field rss_before "$tmp/out")
    else
      t0=$(now)
      (cd "$tmp/theirs" && split -b "${piece_mib}M" db.zip piece. && sync)
      t=$(minus "$(now)" "$t0")
      best_theirs_split=$(least "$t" "$best_theirs_split")
    fi
    echo "round $round: split $side $t s"
    quiet
  done

  # Join, into a file that is not there yet on both sides.
  rm "$tmp/ours/db.zip"
  quiet
  for side in $(if [ $((round % 2)) = 1 ]; then echo theirs ours; else echo ours theirs; fi); do
    if [ "$side" = ours ]; then
      "$bench" join "$tmp/ours/db.zip" >"$tmp/out" 2>/dev/null
      t=$(field time "$tmp/out")
      best_ours_join=$(least "$t" "$best_ours_join")
      join_peak=$(field rss_peak "$tmp/out") join_before=$(field rss_before "$tmp/out")
    else
      t0=$(now)
      (cd "$tmp/theirs" && cat piece.* >joined && sync)
      t=$(minus "$(now)" "$t0")
      best_theirs_join=$(least "$t" "$best_theirs_join")
    fi
    echo "round $round: join $side $t s"
    quiet
  done
  cmp "$tmp/original" "$tmp/ours/db.zip"
  cmp "$tmp/original" "$tmp/theirs/joined"
  round=$((round + 1))
done

echo "best of $rounds:"
echo "split: ours $best_ours_split s, coreutils split + sync $best_theirs_split s," \
  "ratio $(ratio "$best_ours_split" "$best_theirs_split")"
echo "join:  ours $best_ours_join s, coreutils cat + sync $best_theirs_join s," \
  "ratio $(ratio "$best_ours_join" "$best_theirs_join")"
echo "memory of ours (one piece is $piece_mib MiB):" \
  "split peak $((split_peak / 1024)) MiB, of which $(((split_peak - split_before) / 1024)) MiB during the call;" \
  "join peak $((join_peak / 1024)) MiB, of which $(((join_peak - join_before) / 1024)) MiB during the call"
