#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $VANTOR_BUILD_DIR).
#   build.sh [-DOPTION=value ...] [TARGET ...]
# Without targets it builds everything: the three programs, the tests and the benchmarks.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTOR_BUILD_DIR:-$root/build}
# shellcheck source=ccache-env.sh
. "$root/scripts/ccache-env.sh"
options=()
targets=()
for a in "$@"; do
  case "$a" in
    -D*) options+=("$a") ;;
    *) targets+=(--target "$a") ;;
  esac
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${options[@]+"${options[@]}"} >/dev/null
cmake --build "$build" --parallel "$(nproc)" ${targets[@]+"${targets[@]}"}
