#!/bin/sh
# Generates the sample product into DEST (default: build/sample-product in the
# repository): product.ini, brain.wmv (an animation of the assistant) and one folder per module, a few hundred
# KiB in all. Publish it with
#   build/bin/solvane-publish DEST OUT_DIR
# Running it again replaces DEST; it refuses a non-empty DEST that holds no
# product.ini, so it never wipes a folder it did not make.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
dest=${1:-$here/../build/sample-product}

if [ -d "$dest" ] && [ -n "$(ls -A "$dest")" ] && [ ! -f "$dest/product.ini" ]; then
  echo "make-sample.sh: $dest is not empty and holds no product.ini; not replacing it" >&2
  exit 1
fi
rm -rf "$dest"
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
cp "$here/product.ini" "$dest/product.ini"

# put PATH: writes stdin to DEST/PATH, creating its folders.
put() {
  mkdir -p "$(dirname "$dest/$1")"
  cat > "$dest/$1"
}

# Repeatable pseudo-random bytes (incompressible, the same on every run).
noise() { # noise SIZE SEED
  if command -v openssl >/dev/null 2>&1; then
    head -c "$1" /dev/zero |
      openssl enc -aes-128-ctr -nosalt -K "$(printf '%032x' "$2")" -iv 00000000000000000000000000000000
  else
    head -c "$1" /dev/urandom
  fi
}

icon() { # a 1x1 PNG
  echo "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==" |
    base64 -d | put "$1"
}

# kernel: the product's core. kernel.exe records each start so a test can tell
# that the installer ran it.
put kernel/modules/kernel/bin/win32/kernel.exe <<'EOF'
#!/bin/sh
# Sample product core: appends one line per start to $SOLVANE_KERNEL_MARK,
# else to kernel-started.txt beside this program.
here=$(cd "$(dirname "$0")" && pwd)
mark=${SOLVANE_KERNEL_MARK:-$here/kernel-started.txt}
printf 'started %s pid %s args %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$$" "$*" >> "$mark"
EOF
chmod 755 "$dest/kernel/modules/kernel/bin/win32/kernel.exe"
# solvane.exe: the program the desktop entry points to; it starts the core.
put kernel/solvane.exe <<'EOF'
#!/bin/sh
# Sample product launcher: starts the core program below this folder.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/modules/kernel/bin/win32/kernel.exe" "$@"
EOF
chmod 755 "$dest/kernel/solvane.exe"
put kernel/modules/kernel/bin/win32/kernel.ini <<'EOF'
[kernel]
port=8000
log=database/logs/kernel.log
EOF
# Over 1 MiB, so a repair fetches it through the large-file worker.
noise 1572864 1 | put kernel/modules/kernel/data/knowledge.bin
printf 'SOLVANE-DB 1\nuser=\n' | put kernel/modules/kernel/data/memory.db

# agent: speech, with the voice data of Samantha (EN) and Raquel (PT).
icon agent/modules/agent/images/icon.png
printf '[agent]\nvoice.EN=Samantha\nvoice.PT=Raquel\n' | put agent/modules/agent/agent.ini
noise 40960 2 | put agent/modules/agent/voices/common/speech/components/vautov5_sapi5.dll
noise 262144 3 | put agent/modules/agent/voices/languages/enu/speech/components/synth_samantha_full_vssq5_f22.dat
noise 262144 4 | put agent/modules/agent/voices/languages/ptb/speech/components/synth_raquel_full_vssq5_f22.dat

# liora: an assistant character.
icon liora/modules/agent/characters/liora/icon.png
noise 65536 5 | put liora/modules/agent/characters/liora/liora.chr

# sdk
icon sdk/sdk/images/icon.png
put sdk/sdk/include/solvane.h <<'EOF'
/* Solvane plug-in interface (sample). */
#pragma once
int solvane_plugin_version(void);
EOF
printf 'Solvane SDK (sample)\n' | put sdk/sdk/readme.txt

# tutorial: not selected, so an installation leaves it out.
icon tutorial/modules/tutorial/images/icon.png
printf 'Lesson 1: say hello.\n' | put tutorial/modules/tutorial/lessons/lesson1.txt

# brain.wmv: three seconds of Liora, the product's assistant, talking and
# blinking, drawn here (240 x 240, 10 frames a second, about 40 KiB), or a
# placeholder without ffmpeg. The portrait is one frame of ellipses, bands and
# rectangles (geq, topmost shape first); on it the mouth opens and closes as
# she talks and the eyelids close once.
ellipse() { echo "lte(pow((X-$1)/$3,2)+pow((Y-$2)/$4,2),1)"; }  # ellipse CX CY RX RY
portrait="$(ellipse 102 118 2.2 2.2)|25|35|60
$(ellipse 138 118 2.2 2.2)|25|35|60
$(ellipse 102 118 5 5)|70|125|185
$(ellipse 138 118 5 5)|70|125|185
$(ellipse 102 118 9 6)|250|250|250
$(ellipse 138 118 9 6)|250|250|250
$(ellipse 100 161 4 4)|150|195|235
lte(abs(Y-136-0.9*(X-72)),1.6)*between(X,70,98)|110|150|190
between(hypot(X-120,Y-116),62,68)*lte(Y,118)|150|180|220
$(ellipse 120 66 46 17)|32|52|92
$(ellipse 120 152 8 1.6)|180|90|100
$(ellipse 120 118 50 60)|240|212|196
$(ellipse 66 122 9 16)|105|150|200
$(ellipse 174 122 9 16)|105|150|200
between(X,106,134)*between(Y,160,205)|225|192|176
$(ellipse 120 110 72 78)|32|52|92
between(X,48,192)*between(Y,110,198)|32|52|92
$(ellipse 120 272 112 80)|62|108|156"
# channel N WEIGHT: the geq expression of colour column N (2 red, 3 green,
# 4 blue) over a dark blue glow behind the head.
channel() {
  printf '%s\n' "$portrait" | {
    expr="" close=""
    while IFS='|' read -r shape red green blue; do
      case $1 in 2) value=$red ;; 3) value=$green ;; *) value=$blue ;; esac
      expr="${expr}if($shape,$value,"
      close="$close)"
    done
    printf '%s' "${expr}max(0,70-hypot(X-120,Y-112)*0.55)*$2$close"
  }
}
if command -v ffmpeg >/dev/null 2>&1; then
  skin=0xF0D4C4 blink="enable='between(t,1.4,1.7)'"
  wide="enable='lt(mod(t,0.6),0.2)'" half="enable='between(mod(t,0.6),0.2,0.35)'"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "color=black:s=240x240:r=10:d=0.1,format=rgb24,
geq=r='$(channel 2 0.25)':g='$(channel 3 0.5)':b='$(channel 4 1)',loop=loop=29:size=1,setpts=N/10/TB,
drawbox=x=112:y=148:w=16:h=8:color=0xB45A64:t=fill:$wide,drawbox=x=113:y=150:w=14:h=4:color=0xB45A64:t=fill:$half,
drawbox=x=92:y=111:w=21:h=14:color=$skin:t=fill:$blink,drawbox=x=128:y=111:w=21:h=14:color=$skin:t=fill:$blink,
drawbox=x=93:y=118:w=19:h=2:color=0x5A4040:t=fill:$blink,drawbox=x=129:y=118:w=19:h=2:color=0x5A4040:t=fill:$blink" \
    -frames:v 30 -c:v wmv2 -b:v 200k -an -map_metadata -1 -fflags +bitexact -flags:v +bitexact "$dest/brain.wmv"
else
  echo "make-sample.sh: ffmpeg not found; brain.wmv is a placeholder that does not play" >&2
  printf 'placeholder animation\n' > "$dest/brain.wmv"
fi

echo "Sample product in $dest ($(du -sk "$dest" | cut -f1) KiB)"
