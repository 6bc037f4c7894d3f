#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need; only what is missing.
#   install.sh [PACKAGE ...]   also installs the named packages (tools of one script only)
set -eu
packages=(
  build-essential g++ cmake ninja-build ccache pkg-config zlib1g-dev
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev libqt6svg6 libqt6sql6-sqlite
  qt6-qpa-plugins
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-tools gstreamer1.0-plugins-ugly
  pulseaudio pulseaudio-utils xvfb xdotool libx11-dev sox libsox-fmt-all libbenchmark-dev fonts-dejavu-core
  fonts-liberation2 libsqlite3-dev libaubio-dev libsoxr-dev
  fonts-dosis fonts-dseg
  fonts-symbola
  libpulse-dev
)
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "install: installing ${missing[*]}"
$sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
