#!/usr/bin/env bash
# Download benchmarks: solvane's downloader against curl and aria2c, all
# fetching from one nginx started here on a free loopback port.
#
#   bench/download/run_download_bench.sh [BUILD_DIR] [RUNS] [CASES]
#
# CASES picks cases by name (default "capped uneven large small").
#
# BUILD_DIR (default: build) must hold bin/solvane-fetch and
# bin/bench_download_worker. Each figure is the median of RUNS runs (default 3).
# Needs nginx, curl, aria2c (apt-get install -y aria2) and GNU time.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
. "$repo/bench/common.sh"
build=${1:-$repo/build}
runs=${2:-3}
cases=" ${3:-capped uneven large small} "
want() { [[ $cases == *" $1 "* ]]; }
fetch=$build/bin/solvane-fetch
worker=$build/bin/bench_download_worker
for tool in "$fetch" "$worker" /usr/sbin/nginx /usr/bin/time; do
  [[ -x $tool ]] || { echo "missing: $tool" >&2; exit 1; }
done
for tool in curl aria2c python3; do
  command -v "$tool" > /dev/null || { echo "missing: $tool (aria2c: apt-get install -y aria2)" >&2; exit 1; }
done

work=$(mktemp -d)
nginx_pid=
cleanup() {
  if [[ -n $nginx_pid ]] && kill -0 "$nginx_pid" 2> /dev/null; then
    kill -TERM "$nginx_pid"
    for _ in $(seq 50); do kill -0 "$nginx_pid" 2> /dev/null || break; sleep 0.1; done
    kill -KILL "$nginx_pid" 2> /dev/null || true
    wait "$nginx_pid" 2> /dev/null || true
  fi
  nginx_pid=
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# nginx run as root serves as www-data: every folder on the way must be open.
chmod 755 "$work"
mkdir -p "$work/www/small" "$work/out"
chmod 755 "$work/www" "$work/www/small"
echo "preparing files in $work ..."
head -c $((64 << 20)) /dev/urandom > "$work/www/f64.bin"
head -c $((512 << 20)) /dev/urandom > "$work/www/f512.bin"
for i in $(seq -w 1 1000); do head -c 4096 /dev/urandom > "$work/www/small/s$i.bin"; done
chmod -R a+rX "$work/www"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
user_line=
[[ $(id -u) -eq 0 ]] && user_line="user www-data;"
cat > "$work/nginx.conf" << CONF
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log;
$user_line
events { worker_connections 256; }
http {
  access_log off;
  # Uneven connections: four in ten client ports get 1 MiB/s, the rest 8 MiB/s
  # (the same rule as tests/support/UnevenNginx.h).
  map \$remote_port \$rate { "~[0-3]\$" 1m; default 8m; }
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path $work/tmp-body;
  proxy_temp_path $work/tmp-proxy;
  fastcgi_temp_path $work/tmp-fastcgi;
  uwsgi_temp_path $work/tmp-uwsgi;
  scgi_temp_path $work/tmp-scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location /capped/ { alias $work/www/; limit_rate 8m; }
    location /uneven/ { alias $work/www/; limit_rate \$rate; }
  }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
base=http://127.0.0.1:$port
for _ in $(seq 100); do curl -s -o /dev/null "$base/" && break; sleep 0.05; done

mibps() { awk -v bytes="$1" -v s="$2" 'BEGIN {printf "%.1f", bytes / 1048576 / s}'; }

# Runs a command RUNS times (output removed and the page cache written back
# before each run) and prints the median wall time in seconds.
timed() {
  local out=$1; shift
  for _ in $(seq "$runs"); do
    rm -rf "$out" "$out".A0* "$out".AVL
    sync  # the previous run's dirty pages must not be written during this one
    local t0 t1
    t0=$(now)
    "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}'
  done | median
}
same() { cmp -s "$1" "$2" || { echo "content differs: $2" >&2; exit 1; }; }

if want capped; then
echo
echo "== 64 MiB through an 8 MiB/s-per-connection cap =="
size=$((64 << 20))
t_ours=$(timed "$work/out/a" "$fetch" "$base/capped/f64.bin" "$work/out/a" --parts); same "$work/www/f64.bin" "$work/out/a"
t_aria=$(timed "$work/out/b" aria2c -q -x6 -s6 -k1M --allow-overwrite=true --auto-file-renaming=false -d "$work/out" -o b "$base/capped/f64.bin")
t_curl=$(timed "$work/out/c" curl -s -o "$work/out/c" "$base/capped/f64.bin")
echo "solvane-fetch --parts $(mibps $size "$t_ours") MiB/s, aria2c -x6 -s6 -k1M $(mibps $size "$t_aria") MiB/s, curl $(mibps $size "$t_curl") MiB/s"
echo "ratio vs aria2c: $(ratio "$t_aria" "$t_ours") (goal >= 1.0)   ratio vs curl: $(ratio "$t_curl" "$t_ours") (goal >= 5)"

fi
if want uneven; then
echo
echo "== 64 MiB through uneven connections (1 MiB/s on ports ending in 0-3, else 8 MiB/s) =="
size=$((64 << 20))
t_ours=$(timed "$work/out/a" "$fetch" "$base/uneven/f64.bin" "$work/out/a" --parts); same "$work/www/f64.bin" "$work/out/a"
t_aria=$(timed "$work/out/b" aria2c -q -x6 -s6 -k1M --allow-overwrite=true --auto-file-renaming=false -d "$work/out" -o b "$base/uneven/f64.bin")
echo "solvane-fetch --parts $(mibps $size "$t_ours") MiB/s, aria2c -x6 -s6 -k1M $(mibps $size "$t_aria") MiB/s"
echo "ratio vs aria2c: $(ratio "$t_aria" "$t_ours") (goal >= 1.0)"

fi
if want large; then
echo
echo "== 512 MiB uncapped, join included =="
size=$((512 << 20))
peak() {  # peak resident KiB of one run
  rm -rf "$1" "$1".A0* "$1".AVL; sync; shift
  /usr/bin/time -v -o "$work/time.txt" "$@" > /dev/null 2>&1
  awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt"
}
t_one=$(timed "$work/out/d" "$fetch" "$base/f512.bin" "$work/out/d"); same "$work/www/f512.bin" "$work/out/d"
t_six=$(timed "$work/out/e" "$fetch" "$base/f512.bin" "$work/out/e" --parts); same "$work/www/f512.bin" "$work/out/e"
t_curl=$(timed "$work/out/f" curl -s -o "$work/out/f" "$base/f512.bin")
m_one=$(peak "$work/out/d" "$fetch" "$base/f512.bin" "$work/out/d")
m_six=$(peak "$work/out/e" "$fetch" "$base/f512.bin" "$work/out/e" --parts)
m_curl=$(peak "$work/out/f" curl -s -o "$work/out/f" "$base/f512.bin")
echo "solvane-fetch (1 part) $(mibps $size "$t_one") MiB/s, peak $((m_one / 1024)) MiB"
echo "solvane-fetch --parts  $(mibps $size "$t_six") MiB/s, peak $((m_six / 1024)) MiB"
echo "curl                   $(mibps $size "$t_curl") MiB/s, peak $((m_curl / 1024)) MiB"
echo "ratio vs curl: 1 part $(ratio "$t_curl" "$t_one"), 6 parts $(ratio "$t_curl" "$t_six") (goal >= 0.9; peak goal < 32 MiB)"
rm -f "$work/out/d" "$work/out/e" "$work/out/f"

fi
if want small; then
echo
echo "== 1,000 files of 4 KiB, one after another =="
(cd "$work/www/small" && ls) > "$work/list.txt"
: > "$work/aria.txt"
while read -r name; do printf '%s\n  out=%s\n' "$base/small/$name" "$name" >> "$work/aria.txt"; done < "$work/list.txt"
t_worker=$(timed "$work/out/w" "$worker" "$base/small/" "$work/out/w/" "$work/list.txt")
same "$work/www/small/s0500.bin" "$work/out/w/s0500.bin"
t_aria=$(timed "$work/out/x" aria2c -q -j1 --allow-overwrite=true --auto-file-renaming=false -d "$work/out/x" -i "$work/aria.txt")
echo "TDown $t_worker s, aria2c -j1 $t_aria s"
echo "wall-time ratio TDown / aria2c: $(ratio "$t_worker" "$t_aria") (goal <= 2)"
fi
