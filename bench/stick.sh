# Sourced by the benchmarks of the runs: the memory stick, a fresh folder on a file system apart
# from the temporary folder $1 (which holds the database) and from "/", since the runs refuse a
# stick on the computer's own disk. It is made in TAVRIN_TEST_STICKS, else in /dev/shm (a tmpfs),
# named after $2; prints its path, or stops the benchmark with status 2 when no such place is.
bench_stick() {
  local sticks=${TAVRIN_TEST_STICKS:-/dev/shm}
  [ -d "$sticks" ] && [ "$(stat -c %d "$sticks")" != "$(stat -c %d "$1")" ] &&
    [ "$(stat -c %d "$sticks")" != "$(stat -c %d /)" ] || {
    echo "$sticks is not a folder on a file system apart from $1 and /: mount a tmpfs on" \
      "/dev/shm or name a folder of another file system in TAVRIN_TEST_STICKS" >&2
    exit 2
  }
  mktemp -d "$sticks/$2-XXXXXX"
}
