#!/usr/bin/env bash
# Installs what is missing, builds, starts the private test audio server, runs every test and
# stops the server again. Exits non-zero on any failure.
#   test.sh [ctest arguments]
#   test.sh --sanitize thread|address [ctest arguments]
#       builds the audio tests under ThreadSanitizer or AddressSanitizer (with UBSan) into
#       build-tsan/ or build-asan/ and runs them; any report fails the run.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
sanitizer=
if [ "${1:-}" = "--sanitize" ]; then
  sanitizer=${2:-}
  shift 2 || shift $#
  case "$sanitizer" in
    thread) suffix=tsan ;;
    address) suffix=asan ;;
    *) echo "usage: $0 --sanitize thread|address [ctest arguments]" >&2; exit 2 ;;
  esac
fi
"$root/scripts/install.sh" || exit 1

if [ -n "$sanitizer" ]; then
  build=${VANTOR_SANITIZE_BUILD_DIR:-$root/build-$suffix}
  # shellcheck source=ccache-env.sh
  . "$root/scripts/ccache-env.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_SANITIZE="$sanitizer" \
    -DVANTOR_BUILD_BENCH=OFF >/dev/null || exit 1
  # Only the audio tests: their programs are the targets of the same names.
  targets=$(cd "$build" && ctest -N -L audio | sed -n 's/^ *Test *#[0-9]*: *//p')
  [ -n "$targets" ] || { echo "test: no audio tests found" >&2; exit 1; }
  # shellcheck disable=SC2086
  cmake --build "$build" --parallel "$(nproc)" --target $targets || exit 1
  # A report ends the test at once; the tests start helper processes from threaded programs;
  # the suppressions name what the uninstrumented Qt and sound libraries do.
  export TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp ${TSAN_OPTIONS:-}"
  export ASAN_OPTIONS="detect_leaks=0 abort_on_error=1 ${ASAN_OPTIONS:-}"
  export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
  set -- -L audio "$@"
else
  build=${VANTOR_BUILD_DIR:-$root/build}
  "$root/scripts/build.sh" || exit 1
fi

export VANTOR_AUDIO_DIR=${VANTOR_AUDIO_DIR:-/tmp/vantor-audio-test-$$}
trap '"$root/scripts/audio-server.sh" stop' EXIT
envfile=$("$root/scripts/audio-server.sh" start) || { echo "test: the test audio server did not start" >&2; exit 1; }
# shellcheck disable=SC1090
. "$envfile"
export VANTOR_REQUIRE_AUDIO=1
export QT_QPA_PLATFORM=offscreen
# Every test runs once: a failing test fails the run.
cd "$build" && ctest --output-on-failure --parallel "$(nproc)" "$@"
