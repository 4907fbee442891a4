#!/bin/sh
# Start-up of the tool's window against a bare Qt window of the same size: the time from the
# start of the process to the first paint of the window, and the peak resident memory (VmHWM).
# A third program, a plain Qt window with the same kinds of controls and none of the tool's
# code, shows how much of the difference any window with captions and controls pays.
# Each program runs N times, in turns, on the offscreen platform and, when Xvfb is on the
# machine, on a virtual X display; the medians and the ratios are printed.
#
#   bench/startup.sh [build folder] [N]     (default: build 15; needs build/bench/bench_startup_*)
set -eu

build=${1:-build}
runs=${2:-15}
dir=$(cd "$build" && pwd)/bench
programs="tool bare controls"
for p in $programs; do
  [ -x "$dir/bench_startup_$p" ] || { echo "no $dir/bench_startup_$p: build the project first" >&2; exit 2; }
done

# One round on the platform of the environment: prints "<program> <microseconds> <KiB>" lines.
round() {
  i=0
  while [ "$i" -lt "$runs" ]; do
    for p in $programs; do
      t0=$(date +%s%N)
      out=$("$dir/bench_startup_$p" 2>/dev/null)
      shown=$(echo "$out" | sed -n 's/.*shown_ns=\([0-9]*\).*/\1/p')
      kb=$(echo "$out" | sed -n 's/.*vmhwm_kb=\([0-9]*\).*/\1/p')
      [ -n "$shown" ] || { echo "bench_startup_$p gave no result" >&2; exit 1; }
      echo "$p $(( (shown - t0) / 1000 )) $kb"
    done
    i=$((i + 1))
  done
}

median() {  # of the numbers on stdin
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

report() {  # $1: platform name; stdin: the lines of round
  tmp=$(mktemp)
  cat >"$tmp"
  for p in $programs; do
    eval "${p}_us=\$(awk -v p=$p '\$1 == p { print \$2 }' \"$tmp\" | median)"
    eval "${p}_kb=\$(awk -v p=$p '\$1 == p { print \$3 }' \"$tmp\" | median)"
  done
  rm -f "$tmp"
  awk -v name="$1" -v n="$runs" -v tu="$tool_us" -v tk="$tool_kb" -v bu="$bare_us" \
      -v bk="$bare_kb" -v cu="$controls_us" -v ck="$controls_kb" 'BEGIN {
    printf "%s, median of %d runs:\n", name, n
    printf "  tool      %7.1f ms %7d KiB\n", tu / 1000, tk
    printf "  bare      %7.1f ms %7d KiB   tool / bare:     time %.2f  memory %.2f\n", bu / 1000, bk, tu / bu, tk / bk
    printf "  controls  %7.1f ms %7d KiB   tool / controls: time %.2f  memory %.2f\n", cu / 1000, ck, tu / cu, tk / ck
  }'
}

if [ "${TAVRIN_STARTUP_ROUND:-}" = 1 ]; then  # inner call under Xvfb
  round
  exit 0
fi

QT_QPA_PLATFORM=offscreen
export QT_QPA_PLATFORM
round | report offscreen

if command -v xvfb-run >/dev/null 2>&1; then
  QT_QPA_PLATFORM=xcb TAVRIN_STARTUP_ROUND=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    sh "$0" "$build" "$runs" | report "X display (Xvfb)"
else
  echo "xvfb-run not found: the X display round is left out"
fi
