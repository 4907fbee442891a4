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
