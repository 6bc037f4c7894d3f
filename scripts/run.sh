#!/usr/bin/env bash
# Installs what is missing, builds one program (only its own target and the libraries it links)
# and starts it on the user's desktop and audio.
#   run.sh kelt|lumora|peld
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTOR_BUILD_DIR:-$root/build}
program=${1:-}
case "$program" in
  kelt|lumora|peld) ;;
  *) echo "usage: $0 kelt|lumora|peld" >&2; exit 2 ;;
esac
"$root/scripts/install.sh" || exit 1
"$root/scripts/build.sh" "$program" || exit 1
exe=$(find "$build" -type f -name "$program" -perm -u+x 2>/dev/null | head -n 1)
if [ -z "$exe" ]; then
  echo "run: the program '$program' is not part of this build yet." >&2
  exit 1
fi
exec "$exe"
