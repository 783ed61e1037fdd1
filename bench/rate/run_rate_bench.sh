#!/usr/bin/env bash
# The rate cap: two download workers, several connections each, fetch from
# one nginx on a free loopback port under --max-rate's cap; curl --limit-rate
# with the same cap is the peer. Prints measured rate / cap for both.
#
#   bench/rate/run_rate_bench.sh [BUILD_DIR] [RUNS] [CAP]
#
# BUILD_DIR (default: build) must hold bin/bench_rate_workers. CAP defaults
# to 2M (bytes per second, K/M/G of 1024). Each figure is the median of RUNS
# runs (default 3); the goal is a ratio from 0.95 to 1.05.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
. "$repo/bench/common.sh"
build=${1:-$repo/build}
runs=${2:-3}
cap_text=${3:-2M}
driver=$build/bin/bench_rate_workers
for tool in "$driver" /usr/sbin/nginx; do [[ -x $tool ]] || { echo "missing: $tool" >&2; exit 1; }; done
for tool in curl python3; do command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }; done
cap=$(python3 -c "import sys; t=sys.argv[1].upper(); u={'K':1<<10,'M':1<<20,'G':1<<30}.get(t[-1:],1); print(int(t[:-1] if u>1 else t)*u)" "$cap_text")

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

chmod 755 "$work"
mkdir -p "$work/www" "$work/out"
chmod 755 "$work/www"
# About ten seconds' worth at the cap, in four files: both workers fetch two.
each=$((cap * 10 / 4))
for i in 1 2 3 4; do head -c "$each" /dev/urandom > "$work/www/f$i.bin"; done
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
  sendfile on;
  client_body_temp_path $work/tmp-body;
  proxy_temp_path $work/tmp-proxy;
  fastcgi_temp_path $work/tmp-fastcgi;
  uwsgi_temp_path $work/tmp-uwsgi;
  scgi_temp_path $work/tmp-scgi;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
base=http://127.0.0.1:$port
for _ in $(seq 100); do curl -s -o /dev/null "$base/" && break; sleep 0.05; done


# Prints measured rate / cap of one run: bytes over wall time.
ours() {
  rm -rf "$work/out"/*
  local t0 t1
  t0=$(now)
  "$driver" "$base/" "$work/out/" "$cap_text" f1.bin f2.bin f3.bin f4.bin > /dev/null || { echo "failed" >&2; exit 1; }
  t1=$(now)
  for i in 1 2 3 4; do cmp -s "$work/www/f$i.bin" "$work/out/f$i.bin" || { echo "content differs: f$i" >&2; exit 1; }; done
  awk -v b=$((each * 4)) -v a="$t0" -v z="$t1" -v c="$cap" 'BEGIN {printf "%.4f\n", b / (z - a) / c}'
}
peer() {
  rm -rf "$work/out"/*
  local t0 t1
  t0=$(now)
  curl -s --limit-rate "$cap" -o "$work/out/f1.bin" "$base/f1.bin" -o "$work/out/f2.bin" "$base/f2.bin" \
    -o "$work/out/f3.bin" "$base/f3.bin" -o "$work/out/f4.bin" "$base/f4.bin"
  t1=$(now)
  awk -v b=$((each * 4)) -v a="$t0" -v z="$t1" -v c="$cap" 'BEGIN {printf "%.4f\n", b / (z - a) / c}'
}

echo "== $((each * 4)) bytes in 4 files, cap $cap_text ($cap bytes/s), median of $runs =="
r_ours=$(for _ in $(seq "$runs"); do ours; done | median)
r_peer=$(for _ in $(seq "$runs"); do peer; done | median)
echo "two workers, 6 connections a file: measured / cap $r_ours"
echo "curl --limit-rate, one connection:  measured / cap $r_peer"
echo "goal: 0.95 <= measured / cap <= 1.05"
