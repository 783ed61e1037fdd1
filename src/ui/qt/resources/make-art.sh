#!/usr/bin/env bash
# Redraws the window's pictures into this folder: builds solvane-make-art in
# the given build folder, runs it, and turns the loading frames into
# loading.gif with ffmpeg (one palette for all frames, endless loop).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: make-art.sh BUILD_DIR}"
cmake --build "$build" --target solvane-make-art
frames="$(mktemp -d)"
trap 'rm -rf "$frames"' EXIT
QT_QPA_PLATFORM=offscreen "$build/bin/solvane-make-art" "$frames"
for picture in logo liora maintenance minimize; do
  mv "$frames/$picture.png" "$here/$picture.png"
done
ffmpeg -hide_banner -loglevel error -y -framerate 12 -i "$frames/loading-%02d.png" \
  -filter_complex "[0:v]split[a][b];[a]palettegen=max_colors=64[p];[b][p]paletteuse=dither=none" \
  -loop 0 "$here/loading.gif"
