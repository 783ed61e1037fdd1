#!/bin/sh
# Generates the sample product into DEST (default: build/sample-product in the
# repository): product.ini, brain.wmv and one folder per module, a few hundred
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

# brain.wmv: four seconds of test picture in WMV, or a placeholder without ffmpeg.
if command -v ffmpeg >/dev/null 2>&1; then
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=240x240:rate=15:duration=4 \
    -c:v wmv2 -b:v 200k -an -map_metadata -1 -fflags +bitexact -flags:v +bitexact "$dest/brain.wmv"
else
  echo "make-sample.sh: ffmpeg not found; brain.wmv is a placeholder that does not play" >&2
  printf 'placeholder animation\n' > "$dest/brain.wmv"
fi

echo "Sample product in $dest ($(du -sk "$dest" | cut -f1) KiB)"
