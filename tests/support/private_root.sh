#!/usr/bin/env bash
# Runs a command with a private "/": in a mount namespace of its own, a fresh tmpfs becomes the
# root, holding every entry of the real root bound in place. Whatever the command writes inside
# the real folders (/tmp, /home, ...) lands there as usual, but what it makes directly in "/"
# (a folder /Backup, say) stays in the tmpfs and goes with it, so the system disk is never
# written there. Needs root (for unshare and mount).
#
# Usage: private_root.sh REPORT COMMAND [ARGUMENT...]
# Writes to REPORT the names the command made in "/", one a line (empty: it made none), and
# exits with the command's status; 77 when the private "/" cannot be made here.
set -euo pipefail

if [ "${TAVRIN_PRIVATE_ROOT:-}" != 1 ]; then
  unshare --mount --propagation private true 2>/dev/null || {
    echo "private_root.sh: no mount namespace of our own here" >&2
    exit 77
  }
  exec unshare --mount --propagation private env TAVRIN_PRIVATE_ROOT=1 bash "$0" "$@"
fi

report=$1
shift
new=$(mktemp -d /tmp/tavrin-root-XXXXXX)
mount -t tmpfs tavrin-root "$new" 2>/dev/null || {
  rmdir "$new"
  echo "private_root.sh: cannot mount a tmpfs here" >&2
  exit 77
}
shopt -s dotglob nullglob
for entry in /*; do
  name=${entry#/}
  if [ -L "$entry" ]; then
    cp -P "$entry" "$new/$name"
  elif [ -d "$entry" ]; then
    mkdir "$new/$name"
    mount --rbind "$entry" "$new/$name"
  else
    : > "$new/$name"
    mount --bind "$entry" "$new/$name"
  fi
done
# The new root lies under /tmp and so was bound into itself: cut that copy off.
umount -l "$new$new" 2>/dev/null || true
before=$(ls -A "$new" | sort)

status=0
chroot "$new" /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$(pwd)" "$@" || status=$?

comm -13 <(printf '%s\n' "$before") <(ls -A "$new" | sort) > "$report"
umount -l "$new" && rmdir "$new"
exit "$status"
