# Helpers of the end-to-end tests on a real X display, sourced first by them. Those that start
# things expect a $work folder of the test's own.

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

# The test's two arguments: the build folder ($build) and the folder of the screenshots ($out),
# both absolute.
take_folders() {
  build=$(cd "$1" && pwd) || fail "no build folder $1"
  out=$2
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
}

# Starts Xvfb on a free display and a small window manager on it; exports DISPLAY. Sets
# $xvfb_pid and $wm_pid for the test's cleanup.
start_display() {
  # Xvfb chooses a free display itself and says which, so that tests running side by side never
  # share one.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || skip "Xvfb did not start"
  export DISPLAY=":$(tr -d '[:space:]' < "$work/display")"
  for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
  xdotool getdisplaygeometry >/dev/null 2>&1 || skip "Xvfb did not start"
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  sleep 0.5
}

# Waits for a window with exactly this title; prints its id.
wait_window() {
  local title=$1 id
  for _ in $(seq "${2:-150}"); do
    id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | tail -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Clicks at a point of the window's client area, in pixels.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.2; }

# Closes a message box with its OK button (the box has the keyboard focus), and waits until
# it is gone.
close_box() {
  xdotool windowactivate "$1" >/dev/null 2>&1
  sleep 0.2
  xdotool key Return
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^Tavrin$' >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "a message box did not close"
}

# The text of a message box, selected and copied as a user would: a click into the text,
# Ctrl+A, Ctrl+C. The keyboard focus then goes back to the OK button.
box_text() {
  printf '' | xclip -selection clipboard >/dev/null 2>&1
  xdotool windowactivate "$1" >/dev/null 2>&1
  sleep 0.2
  xdotool mousemove --window "$1" 120 24 click 1
  sleep 0.2
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  xclip -selection clipboard -o 2>/dev/null | tr -d '\r'
  xdotool key shift+Tab
}

# "critical" when the box shows the red stop icon, else "information".
icon_kind() {
  local red
  red=$(convert "$1" -fx '(r>0.7 && g<0.35 && b<0.35)' -format '%[fx:mean]' info: 2>/dev/null)
  awk -v r="${red:-0}" 'BEGIN { print (r > 0.002 ? "critical" : "information") }'
}

# The kind of the message box $1 by its icon, from its screenshot $2; with $3 (the kind the
# step expects) the screenshot is taken again, for up to 10 s, until it shows that kind: a busy
# machine may draw the box a while after it is mapped.
box_kind_of() {
  local kind
  for _ in $(seq 50); do
    import -window "$1" "$2" 2>/dev/null
    kind=$(icon_kind "$2")
    { [ -z "${3:-}" ] || [ "$kind" = "$3" ]; } && break
    sleep 0.2
  done
  echo "$kind"
}

# Presses Exit (client 336,136 .. 409,169) and checks that the program ($app_pid) ended at once.
press_exit() {
  click "$1" 372 152
  for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "$2: Exit did not end the program"
  app_pid=""
}

# A screenshot of the whole display into the output folder $out.
shot() { import -window root "$out/$1.png" 2>/dev/null || true; }

# Makes a Wine prefix of the test's own in $WINEPREFIX and boots it, with Wine's Tahoma among
# its fonts (this Wine does not load it from its own folder by itself).
boot_wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  timeout 240 wineboot -i </dev/null >/dev/null 2>&1 || fail "the Wine prefix did not boot"
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# Ends every Wine process of the prefix.
stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && timeout 60 wineserver -k </dev/null >/dev/null 2>&1
  return 0
}

# Runs the calling script again, with the same arguments, in a mount namespace of its own (as
# root), where what it mounts stays its own and other tests' mounts made from now on are never
# seen; mounts made before are hidden by hide_other_volumes. Skips where there is none.
own_mount_namespace() {
  [ "${TAVRIN_OWN_MOUNTS:-}" = 1 ] && return 0
  unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace of our own here"
  exec unshare --mount --propagation private env TAVRIN_OWN_MOUNTS=1 bash "$0" "$@"
}

# The mount points of this namespace that a program could list as drives: all but the root
# and the system's own (/proc, /sys, /dev, /run other than /run/media, /snap, the sandbox's),
# one a line. Read from
# the mount table, so that a volume that does not answer (a stopped FUSE daemon) is among them
# and is never asked.
mount_points() {
  local point
  while read -r _ _ _ _ point _; do
    point=$(printf '%b' "${point//\\/\\0}")
    [ "$point" = / ] && continue
    case "$point/" in
      /proc/* | /sys/* | /dev/* | /snap/* | /mnt/sandboxing/*) continue ;;
      /run/media/*) ;;
      /run/*) continue ;;
    esac
    printf '%s\n' "$point"
  done < /proc/self/mountinfo
}

# Whether the mount point $1 holds one of the paths after it.
point_holds() {
  local point=$1 path
  shift
  for path in "$@"; do
    case "${path%/}/" in "${point%/}/"*) return 0 ;; esac
  done
  return 1
}

# In the namespace of own_mount_namespace, unmounts every volume but the root and those that
# hold one of the given paths (the test's own folders, the tools), so that a program lists no
# other test's stick; the rest of the machine keeps them. A volume kept that has a Backup
# folder (any letter case) gets an empty read-only one over it. Fails when a volume stays.
hide_other_volumes() {
  local point folder points left
  for _ in 1 2 3 4 5; do
    mapfile -t points < <(mount_points)
    left=""
    for point in "${points[@]}"; do
      point_holds "$point" "$@" && continue
      left=1
      # Lazily and without looking at it first: a volume that does not answer is detached too.
      timeout 10 umount -l -c "$point" 2>/dev/null || true
    done
    [ -z "$left" ] && break
  done
  mapfile -t points < <(mount_points)
  for point in "${points[@]}"; do
    point_holds "$point" "$@" || fail "the volume at $point could not be hidden from the test"
    while IFS= read -r folder; do
      mount -t tmpfs -o ro,size=4k tavrin-hidden "$folder" || fail "cannot hide $folder"
    done < <(find "$point" -mindepth 1 -maxdepth 1 -iname backup -xtype d 2>/dev/null)
  done
}

# Makes a window the active one and waits until the window manager says it is, so that the
# keys sent next go to it.
activate() {
  for _ in $(seq 100); do
    xdotool windowactivate "$1" >/dev/null 2>&1
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "the window $1 did not become active"
}

# Waits for a message box titled "Tavrin" other than those given; prints its id.
wait_box() {
  local id
  for _ in $(seq "${WAIT_TENTHS:-300}"); do
    id=$(xdotool search --onlyvisible --name '^Tavrin$' 2>/dev/null | grep -v -x -F -e none "${@/#/-e}" |
      tail -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits until the window is gone.
wait_gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Tavrin$' 2>/dev/null | grep -q -x -F "$1" || return 0
    sleep 0.1
  done
  fail "the message box $1 did not close"
}

# Presses a key in a message box (Return: its default button) and waits until it is gone.
answer_box() {
  activate "$1"
  xdotool key "$2"
  wait_gone "$1"
}

# The text of a Qt message box, selected and copied as a user would (a click into the text,
# Ctrl+A, Ctrl+C) and waited for on the clipboard. The text keeps the keyboard focus, so that
# Return then gives the box's default answer.
copied_box_text() {
  local text
  printf 'tavrin-nothing-copied' | xclip -selection clipboard >/dev/null 2>&1
  activate "$1"
  xdotool mousemove --window "$1" 120 24 click 1
  xdotool key ctrl+a ctrl+c
  for _ in $(seq 100); do
    text=$(xclip -selection clipboard -o 2>/dev/null | tr -d '\r')
    if [ -n "$text" ] && [ "$text" != tavrin-nothing-copied ]; then
      printf '%s\n' "$text"
      return 0
    fi
    sleep 0.1
  done
  fail "the text of the message box $1 could not be copied"
}

# Waits until the program $app_pid has ended; fails with the message given otherwise.
wait_ended() {
  for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || { app_pid=""; return 0; }; sleep 0.1; done
  fail "$1"
}
