#!/usr/bin/env bash
# Installs what is missing, builds, starts the private test audio server, runs every test and
# stops the server again. Exits non-zero on any failure.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTOR_BUILD_DIR:-$root/build}
"$root/scripts/install.sh" || exit 1
"$root/scripts/build.sh" || exit 1

export VANTOR_AUDIO_DIR=${VANTOR_AUDIO_DIR:-/tmp/vantor-audio-test-$$}
trap '"$root/scripts/audio-server.sh" stop' EXIT
envfile=$("$root/scripts/audio-server.sh" start) || { echo "test: the test audio server did not start" >&2; exit 1; }
# shellcheck disable=SC1090
. "$envfile"
export VANTOR_REQUIRE_AUDIO=1
export QT_QPA_PLATFORM=offscreen
# Every test runs once: a failing test fails the run.
cd "$build" && ctest --output-on-failure --parallel "$(nproc)" "$@"
