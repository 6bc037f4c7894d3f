#!/usr/bin/env bash
# Makes the README's pictures: starts each program on a private X display (Xvfb) and the private
# test sound server, with an empty home and working folder (so no settings of the user's are
# read or written), and grabs its main window into docs/<program>.png.
#   screenshots.sh [kelt|lumora|peld ...]    all three without arguments
# Rerun it when a window changes.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTOR_BUILD_DIR:-$root/build}
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(kelt lumora peld)
for p in "${programs[@]}"; do
  case "$p" in
    kelt|lumora|peld) ;;
    *) echo "usage: $0 [kelt|lumora|peld ...]" >&2; exit 2 ;;
  esac
done

# imagemagick's import grabs a window; it is needed here only.
"$root/scripts/install.sh" imagemagick || exit 1
"$root/scripts/build.sh" "${programs[@]}" || exit 1
mkdir -p "$root/docs"

work=$(mktemp -d /tmp/vantor-screenshots.XXXXXX)
xvfb_pid=
app_pid=
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
  VANTOR_AUDIO_DIR="$work/audio" "$root/scripts/audio-server.sh" stop
  rm -rf "$work"
}
trap cleanup EXIT

# A free display: Xvfb writes the number it took.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "screenshots: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

envfile=$(VANTOR_AUDIO_DIR="$work/audio" "$root/scripts/audio-server.sh" start) || exit 1
# shellcheck disable=SC1090
. "$envfile"

# The program's main window, once it is shown (60 s at most).
main_window() {
  timeout 60 xdotool search --sync --onlyvisible --name "^Vantor $1\$" 2>/dev/null | head -n 1
}

# Kelt and Lumora note a missing system tray in a box of their own; it is not part of the picture.
hide_tray_box() {
  for w in $(xdotool search --name "^System Tray\$" 2>/dev/null); do
    xdotool windowunmap "$w" 2>/dev/null
  done
}

shoot() {
  local program=$1 title=$2 width=$3 height=$4
  local dir="$work/$program"
  mkdir -p "$dir/home" "$dir/run" "$dir/cwd"
  chmod 700 "$dir/run"
  (cd "$dir/cwd" && HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" exec "$build/$5" >"$dir/log" 2>&1) &
  app_pid=$!
  local win
  win=$(main_window "$title")
  if [ -z "$win" ]; then
    echo "screenshots: $program showed no window; its log:" >&2
    cat "$dir/log" >&2
    return 1
  fi
  sleep 2
  hide_tray_box
  [ "$width" -gt 0 ] && xdotool windowsize "$win" "$width" "$height"
  sleep 1
  "${program}_scene" "$win" "$dir" || echo "screenshots: $program: the scene was not completed" >&2
  sleep 2
  import -window "$win" "$root/docs/$program.png" || return 1
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=
  echo "docs/$program.png"
}

# Kelt: a Ding generator (first of the Generators menu) added on the node graph and connected
# to the song's Output.
kelt_scene() {
  local win=$1
  xdotool windowfocus --sync "$win" 2>/dev/null
  xdotool mousemove --window "$win" 300 300 click 3
  sleep 1
  xdotool key Down Right Return
  sleep 1
  # Shift and drag from the new node to Output, which a new song has at the same place.
  xdotool mousemove --window "$win" 300 300 keydown shift mousedown 1
  for step in "450 380" "650 480" "800 540" "809 545"; do
    # shellcheck disable=SC2086
    xdotool mousemove --window "$win" $step
    sleep 0.2
  done
  xdotool mouseup 1 keyup shift
}

# Lumora: the first start, which asks for the song folder on the settings page.
lumora_scene() { :; }

# Peld: a four-second chord generated with sox, opened with Ctrl+O, and a range selected.
peld_scene() {
  local win=$1 dir=$2
  sox -n -r 44100 -c 2 "$dir/chord.wav" synth 4 sine 220 sine 330 tremolo 2 80 fade 0.05 4 1 gain -6 || return 1
  xdotool windowfocus --sync "$win" 2>/dev/null
  xdotool key ctrl+o
  timeout 20 xdotool search --sync --onlyvisible --name "^Open File\$" >/dev/null || return 1
  sleep 1
  xdotool type --delay 10 "$dir/chord.wav"
  # The name's completion list may take the first Return.
  for _ in 1 2 3; do
    sleep 1
    xdotool search --onlyvisible --name "^Open File\$" >/dev/null 2>&1 || break
    xdotool key Return
  done
  sleep 2
  xdotool search --onlyvisible --name "^Open File\$" >/dev/null 2>&1 && return 1
  # Drag across the waveform: the selection that Shift+Space loops.
  xdotool mousemove --window "$win" 380 300 mousedown 1
  for x in 450 550 620; do
    xdotool mousemove --window "$win" "$x" 300
    sleep 0.2
  done
  xdotool mouseup 1
}

status=0
for p in "${programs[@]}"; do
  case "$p" in
    kelt) shoot kelt Kelt 1200 750 tracker/app/kelt || status=1 ;;
    lumora) shoot lumora Lumora 0 0 karaoke/app/lumora || status=1 ;;
    peld) shoot peld Peld 1100 650 editor/peld || status=1 ;;
  esac
done
exit $status
