#!/bin/sh
# The score page's drum roll and fanfare: a 2 s snare roll swelling up, then a bright major chord.
#   drumtadaa.sh <sox> <output.wav>
set -e
sox=$1
out=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# One snare hit: a short burst of filtered noise.
"$sox" -n -r 44100 -c 1 -b 16 "$tmp/hit.wav" synth 0.05 whitenoise highpass 900 fade q 0.002 0.05 0.045
# The roll: 30 hits over 2 s, growing louder.
set --
i=0
while [ $i -lt 30 ]; do
  gain=$(awk "BEGIN { printf \"%.2f\", -18 + $i * 0.55 }")
  "$sox" "$tmp/hit.wav" "$tmp/h$i.wav" gain "$gain" pad 0 0.0167
  set -- "$@" "$tmp/h$i.wav"
  i=$((i + 1))
done
"$sox" "$@" "$tmp/roll.wav"
# The fanfare: C major over two octaves, 1.2 s, fading out.
"$sox" -n -r 44100 -c 1 -b 16 "$tmp/chord.wav" synth 1.2 sawtooth 261.63 sawtooth 329.63 sawtooth 392.0 sawtooth 523.25 \
  remix - lowpass 3000 fade q 0.01 1.2 0.9 gain -n -3
"$sox" "$tmp/roll.wav" "$tmp/chord.wav" -b 16 "$out"
