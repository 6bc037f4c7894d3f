#!/usr/bin/env bash
# Private PulseAudio server for the tests. It runs with its own runtime directory and socket,
# so a user's own server is never touched.
#   audio-server.sh start   starts it and writes the environment to $VANTOR_AUDIO_DIR/env
#   audio-server.sh stop    stops it
# VANTOR_AUDIO_IDLE_EXIT=<s> makes the server end that long after its last client left.
# Source "$VANTOR_AUDIO_DIR/env" (printed by start) to reach the server.
set -u
dir=${VANTOR_AUDIO_DIR:-/tmp/vantor-audio-$(id -u)}
sock="$dir/native"
pipe="$dir/source.fifo"
pipe_mono="$dir/source-mono.fifo"

stop() {
  if [ -f "$dir/pid" ]; then
    kill "$(cat "$dir/pid")" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$(cat "$dir/pid")" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$(cat "$dir/pid")" 2>/dev/null
    rm -f "$dir/pid"
  fi
}

start() {
  stop
  rm -rf "$dir"
  mkdir -p "$dir/runtime" "$dir/state"
  chmod 700 "$dir" "$dir/runtime"
  cat > "$dir/default.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$sock
load-module module-null-sink sink_name=vantor_out sink_properties=device.description=Vantor_Test_Output rate=44100 channels=2 format=float32le
load-module module-null-sink sink_name=vantor_s16 sink_properties=device.description=Vantor_Test_S16 rate=48000 channels=2 format=s16le
load-module module-virtual-source source_name=vantor_monitor master=vantor_out.monitor source_properties=device.description=Vantor_Test_Monitor
load-module module-pipe-source source_name=vantor_pipe file=$pipe format=float32le rate=44100 channels=2 source_properties=device.description=Vantor_Test_Pipe
load-module module-pipe-source source_name=vantor_pipe_mono file=$pipe_mono format=float32le rate=44100 channels=1 source_properties=device.description=Vantor_Test_Pipe_Mono
set-default-sink vantor_out
set-default-source vantor_pipe
PA
  cat > "$dir/env" <<ENV
export PULSE_SERVER=unix:$sock
export PULSE_RUNTIME_PATH=$dir/runtime
export PULSE_STATE_PATH=$dir/state
export VANTOR_AUDIO_DIR=$dir
export VANTOR_TEST_SINK=vantor_out
export VANTOR_TEST_SINK_S16=vantor_s16
export VANTOR_TEST_MONITOR=vantor_monitor
export VANTOR_TEST_PIPE_SOURCE=vantor_pipe
export VANTOR_TEST_PIPE=$pipe
export VANTOR_TEST_PIPE_SOURCE_MONO=vantor_pipe_mono
export VANTOR_TEST_PIPE_MONO=$pipe_mono
ENV
  # shellcheck disable=SC1091
  . "$dir/env"
  # Root may only run a per-user server when told it is fine to. Like a desktop's sound server it
  # asks for a high priority and real-time device threads (where the system grants them), so a
  # loaded machine starves the programs under test, not the server they play through.
  PULSE_RUNTIME_PATH=$dir/runtime HOME=$dir/state \
    setsid pulseaudio -n -F "$dir/default.pa" --daemonize=no \
      --exit-idle-time="${VANTOR_AUDIO_IDLE_EXIT:--1}" --disallow-exit=yes --use-pid-file=no --system=no --log-target=file:"$dir/server.log" \
      --realtime=yes --high-priority=yes </dev/null >/dev/null 2>&1 &
  echo $! > "$dir/pid"
  for _ in $(seq 100); do
    if pactl info >/dev/null 2>&1 && pactl list short sinks 2>/dev/null | grep -q vantor_s16 \
        && pactl list short sources 2>/dev/null | grep -q vantor_pipe_mono; then
      echo "$dir/env"
      return 0
    fi
    sleep 0.1
  done
  echo "audio-server: the test audio server did not start; its log:" >&2
  cat "$dir/server.log" >&2 2>/dev/null
  stop
  return 1
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
