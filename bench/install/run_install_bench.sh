#!/usr/bin/env bash
# Installation benchmark: a fresh headless installation of a ~300 MiB product
# in six modules served by nginx, against the peer tools doing the two halves
# of the job: aria2c downloading all its archives and bsdtar unpacking them.
# The installer overlaps the two, so its wall time should stay close to the
# slower half:  goal  install <= 1.25 x max(aria2c, bsdtar), peak RSS < 128 MiB.
#
#   bench/install/run_install_bench.sh [BUILD_DIR] [RUNS] [WORK_DIR]
#
# BUILD_DIR (default: build) must hold bin/solvane-setup and bin/solvane-publish.
# Each time is the median of RUNS runs (default 3). Two servers are measured:
# loopback at full speed, and nginx capped at 8 MiB/s per connection (a fast
# link, where download and unpacking take about as long). WORK_DIR (default: a
# temporary folder, removed at the end) keeps the generated product and channel
# when given, so a second run skips the minute it takes to publish them.
# Needs nginx, aria2c and bsdtar (apt-get install -y aria2 libarchive-tools), GNU time.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
. "$repo/bench/common.sh"
build=$(cd "${1:-$repo/build}" && pwd)
runs=${2:-3}
setup=$build/bin/solvane-setup
publish=$build/bin/solvane-publish
for tool in "$setup" "$publish" /usr/sbin/nginx /usr/bin/time; do
  [[ -x $tool ]] || { echo "missing: $tool" >&2; exit 1; }
done
for tool in aria2c bsdtar; do
  command -v "$tool" > /dev/null || { echo "missing: $tool (apt-get install -y aria2 libarchive-tools)" >&2; exit 1; }
done

bench_work_dir "${3:-}" solvane-install-bench
cleanup() {
  "$repo/scripts/nginx-channel" stop "$work/nginx-full" || true
  "$repo/scripts/nginx-channel" stop "$work/nginx-capped" || true
  "$repo/scripts/nginx-channel" stop "$work/nginx-uneven" || true
  if [[ $keep -eq 0 ]]; then rm -rf "$work"; else rm -rf "$work/run"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---------------------------------------------------------------- the product
product=$work/product
www=$work/www
MiB=$((1 << 20))

make_product() {
  rm -rf "$product" "$www"
  # The sample product's kernel program and animation; the rest is generated.
  sh "$repo/sample/make-sample.sh" "$work/sample" > /dev/null
  mkdir -p "$product"
  cp "$work/sample/brain.wmv" "$product/brain.wmv"
  mkdir -p "$product/kernel/modules/kernel/bin/win32"
  cp "$work/sample/kernel/modules/kernel/bin/win32/kernel.exe" "$product/kernel/modules/kernel/bin/win32/"
  for i in 1 2 3 4; do random "$product/kernel/modules/kernel/bin/win32/lib$i.dll" $((8 * MiB)); done
  text "$product/kernel/modules/kernel/data/knowledge.txt" $((16 * MiB))
  for v in samantha raquel paulina tom; do
    random "$product/agent/modules/agent/voices/$v/speech/$v.dat" $((16 * MiB))
  done
  random "$product/liora/modules/agent/characters/liora/liora.chr" $((24 * MiB))
  for i in $(seq -w 1 1500); do
    random "$product/liora/modules/agent/characters/liora/frames/f$i.png" 8192
  done
  for i in $(seq -w 1 400); do text "$product/sdk/sdk/docs/page$i.html" 61440; done
  for i in 1 2 3; do random "$product/media/modules/media/video/clip$i.wmv" $((20 * MiB)); done
  for i in 1 2 3 4 5 6 7 8; do text "$product/knowledge/modules/knowledge/base/part$i.txt" $((5 * MiB)); done
  random "$product/knowledge/modules/knowledge/base/index.bin" $((28 * MiB))
  {
    printf '[product]\nanimation = brain.wmv\n'
    local name group
    for entry in kernel:core agent:agent liora:avatars sdk:developer media:extras knowledge:extras; do
      name=${entry%%:*} group=${entry#*:}
      printf '\n[module %s]\ngroup = %s\nlanguages = EN\nselected = true\ninstallation = true\n' "$name" "$group"
      printf 'dependences =\nplatforms = win32\ncaption.EN = %s\ninfo.EN = The %s module.\n' "$name" "$name"
    done
  } > "$product/product.ini"
  echo "publishing $(du -sm "$product" | cut -f1) MiB in six modules (LZMA2, default level) ..."
  local version
  version=$("$setup" --version | awk '{print $NF}')
  "$publish" --quiet --version "$version" "$product" "$www"
  chmod -R a+rX "$www"
}

if [[ ! -f $www/maintenance.xml ]]; then make_product; else echo "reusing the channel in $www"; fi
install_dir=$www/release/install
archives=(brain.wmv.7z kernel_win32_en.7z agent_win32_en.7z liora_win32_en.7z sdk_win32_en.7z
          media_win32_en.7z knowledge_win32_en.7z)
archive_bytes=0
for a in "${archives[@]}"; do archive_bytes=$((archive_bytes + $(stat -c %s "$install_dir/$a"))); done
product_bytes=$(du -sb "$product" | cut -f1)

# ---------------------------------------------------------------- the servers
port_full=$("$repo/scripts/nginx-channel" start "$www" "$work/nginx-full")
mkdir -p "$work/nginx-capped"
echo 'limit_rate 8m;' > "$work/nginx-capped/extra.conf"
port_capped=$("$repo/scripts/nginx-channel" start "$www" "$work/nginx-capped")
# Uneven connections: four in ten client ports get 1 MiB/s, the rest 8 MiB/s
# (the same rule as tests/support/UnevenNginx.h).
mkdir -p "$work/nginx-uneven"
cat > "$work/nginx-uneven/extra.conf" << 'CONF'
map $remote_port $rate { "~[0-3]$" 1m; default 8m; }
limit_rate $rate;
CONF
port_uneven=$("$repo/scripts/nginx-channel" start "$www" "$work/nginx-uneven")

# ---------------------------------------------------------------- measuring
run=$work/run
maxof() { awk -v a="$1" -v b="$2" 'BEGIN {print (a > b ? a : b)}'; }
mibps() { awk -v bytes="$1" -v s="$2" 'BEGIN {printf "%.0f", bytes / 1048576 / s}'; }
fresh() { rm -rf "$run"; mkdir -p "$run"; sync; }  # earlier runs' dirty pages are written back first

aria_once() {  # port
  fresh
  for a in "${archives[@]}"; do echo "http://127.0.0.1:$1/release/install/$a"; done > "$work/urls.txt"
  local t0 t1
  t0=$(now)
  aria2c -q -j1 -x6 -s6 -k1M --allow-overwrite=true --auto-file-renaming=false -d "$run" -i "$work/urls.txt"
  t1=$(now)
  for a in "${archives[@]}"; do cmp -s "$run/$a" "$install_dir/$a" || { echo "aria2c: $a differs" >&2; exit 1; }; done
  awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}'
}

# Prints "total last": all archives one after another, and the last one of
# the catalogue on its own.
unpack_once() {
  fresh
  mkdir -p "$run/out"
  local t0 t1 t2
  t0=$(now)
  for a in "${archives[@]::${#archives[@]}-1}"; do bsdtar -xf "$install_dir/$a" -C "$run/out"; done
  t1=$(now)
  bsdtar -xf "$install_dir/${archives[-1]}" -C "$run/out"
  t2=$(now)
  awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {print c - a, c - b}'
}

# One fresh installation; prints "seconds peak_kib". Everything it writes
# outside the target (registry store, desktop, trash, the product's start
# mark) stays in the run folder; elevation and firewall tools are stand-ins.
install_once() {  # port
  fresh
  mkdir -p "$run/drive" "$run/home/Desktop" "$run/config" "$run/data" "$run/bin"
  printf 'XDG_DESKTOP_DIR="%s"\n' "$run/home/Desktop" > "$run/config/user-dirs.dirs"
  printf '#!/bin/sh\nexec "$@"\n' > "$run/bin/pkexec"
  printf '#!/bin/sh\necho "not running"\nexit 252\n' > "$run/bin/firewall-cmd"
  printf '#!/bin/sh\necho "Status: inactive"\n' > "$run/bin/ufw"
  chmod 755 "$run/bin/"*
  local t0 t1 status=0
  t0=$(now)
  env -u http_proxy -u https_proxy -u all_proxy -u DISPLAY -u WAYLAND_DISPLAY no_proxy=127.0.0.1 \
    HOME="$run/home" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" \
    SOLVANE_REGISTRY_DIR="$run/registry" SOLVANE_KERNEL_MARK="$run/kernel-started.txt" PATH="$run/bin:$PATH" \
    /usr/bin/time -v -o "$run/time.txt" \
    "$setup" --headless --server="http://127.0.0.1:$1" --drive="$run/drive/" --language=EN > "$run/setup.txt" 2>&1 ||
    status=$?
  t1=$(now)
  if [[ $status -ne 0 ]]; then
    echo "solvane-setup ended with $status; its output:" >&2
    grep -v '^\[progress' "$run/setup.txt" >&2 || true
    exit 1
  fi
  local peak_kib
  peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$run/time.txt")
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}') $peak_kib"
}

verify_installation() {
  local target=$run/drive/solvane module
  for module in kernel agent liora sdk media knowledge; do
    # Files only in the target belong to the other modules.
    if diff -rq "$product/$module" "$target" 2>&1 | grep -v "^Only in $target"; then
      echo "installed files differ" >&2
      exit 1
    fi
  done
  cmp -s "$product/brain.wmv" "$target/brain.wmv" || { echo "brain.wmv differs" >&2; exit 1; }
  [[ ! -e $target/install.xml ]] || { echo "install.xml left behind" >&2; exit 1; }
}

echo
echo "product: $((product_bytes / MiB)) MiB in six modules," \
  "archives: $((archive_bytes / MiB)) MiB in ${#archives[@]} files"
for _ in $(seq "$runs"); do unpack_once; done > "$work/unpack.txt"
t_unpack=$(cut -d' ' -f1 "$work/unpack.txt" | median)
t_last=$(cut -d' ' -f2 "$work/unpack.txt" | median)
printf 'bsdtar unpacking the archives one after another: %.2f s (the last one, %s: %.2f s)\n' "$t_unpack" \
  "${archives[-1]}" "$t_last"

worst_peak=0
# Body bytes nginx sent for the archives since the log was emptied.
served() { awk '$6 == "\"GET" && $7 ~ /\.7z$/ {s += $10} END {print s + 0}' "$1/logs/access.log"; }
servers=${SERVERS:-full capped uneven}
for server in $servers; do
  case $server in
    full) port=$port_full label="loopback, full speed" ;;
    capped) port=$port_capped label="nginx limit_rate 8 MiB/s per connection" ;;
    uneven) port=$port_uneven label="uneven connections: 1 MiB/s on client ports ending in 0-3, else 8 MiB/s" ;;
  esac
  t_aria=$(for _ in $(seq "$runs"); do aria_once "$port"; done | median)
  times=() peaks=()
  for i in $(seq "$runs"); do
    : > "$work/nginx-$server/logs/access.log"
    read -r t p < <(install_once "$port") || true
    [[ -n ${p:-} ]] || exit 1  # install_once said why
    [[ $i -eq 1 ]] && verify_installation
    bytes_served=$(served "$work/nginx-$server")
    times+=("$t") peaks+=("$p")
  done
  t_install=$(printf '%s\n' "${times[@]}" | median)
  peak=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
  ((peak > worst_peak)) && worst_peak=$peak
  peer=$(maxof "$t_aria" "$t_unpack")
  echo
  echo "== $label =="
  printf 'aria2c -x6 -s6 downloading the archives: %.2f s (%s MiB/s)\n' "$t_aria" "$(mibps "$archive_bytes" "$t_aria")"
  printf 'solvane-setup --headless, fresh installation: %.2f s, peak RSS %d KiB (%.1f MiB)\n' "$t_install" "$peak" \
    "$(awk -v k="$peak" 'BEGIN {print k / 1024}')"
  echo "ratio install / max(aria2c, bsdtar): $(ratio "$t_install" "$peer") (goal <= 1.25)"
  echo "bytes served for the last installation / archives: $(awk -v a="$bytes_served" -v b="$archive_bytes" 'BEGIN {printf "%.3f", a / b}') (goal <= 1.01)"
  serial=$(awk -v a="$t_aria" -v b="$t_unpack" 'BEGIN {print a + b}')
  echo "ratio install / (aria2c + bsdtar):   $(ratio "$t_install" "$serial") (below 1 means the two overlap)"
  # A 7z archive is unpacked only once it is whole, so no installer that
  # fetches the archives in catalogue order ends before the download plus the
  # unpacking of the last archive.
  bound=$(maxof "$t_unpack" "$(awk -v a="$t_aria" -v b="$t_last" 'BEGIN {print a + b}')")
  echo "ratio install / max(bsdtar, aria2c + last archive's unpacking): $(ratio "$t_install" "$bound")"
done
echo
printf 'peak memory: %.1f MiB (goal < 128 MiB)\n' "$(awk -v k="$worst_peak" 'BEGIN {print k / 1024}')"
