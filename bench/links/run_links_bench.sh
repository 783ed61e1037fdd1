#!/usr/bin/env bash
# Real-link benchmark: the installer and solvane-fetch against aria2c, curl
# and bsdtar over a link with a round trip, a bandwidth and packet loss, all
# measured in the same run over the same link.
#
#   bench/links/run_links_bench.sh [-b BIN_DIR] [-n RUNS] [-w WORK_DIR] [-r RATE] [-k LOG_DIR] [CASE ...]
#
# BIN_DIR (default $SOLVANE_BIN, else build/bin of this repository) holds
# solvane-setup, solvane-publish and solvane-fetch: point it at another build
# to measure that build. Each figure is the median of RUNS runs (default
# $RUNS, else 3). WORK_DIR (default: a temporary folder, removed at the end)
# keeps the generated products and channels, so a second run skips publishing
# them. RATE is the link's bandwidth in bytes per second each way (default
# $LINK_RATE, else 12000000; 0: no cap). LOG_DIR, when given, keeps nginx's
# log of every run of ours, and the installer's log, as CASE-RUN.access.log
# and CASE-RUN.installlog.html. CASE picks cases by name (default:
# all of them, in this order):
#
#   rig          ping round trips against the delay, a curl transfer against the bandwidth
#   fetch        solvane-fetch of 64 MiB on one connection, RTT 200 ms, against curl
#   parts        solvane-fetch --parts of 64 MiB, RTT 200 ms and 1 % loss, against aria2c -x6
#   install      the eight cases below
#   install-RTT-LOSS-SCHEME  (RTT 50|200, LOSS 0|1, SCHEME http|https) a fresh installation with a
#                64 MiB module against aria2c -x6 downloading the archives, then bsdtar unpacking them
#   stream       a fresh installation with a 192 MiB module of text, RTT 20 ms, against aria2c
#                only downloading the same archives; peak memory of both
#   stream-200   the same at RTT 200 ms, where every request a connection waits for costs most
#   stream-loopback  the same on the server's own loopback, no link, nginx holding every
#                connection to 2 MiB/s (limit_rate): six connections, as aria2c -x6 opens, get 12 MiB/s
#   repair100    a repair of 100 missing 2 KiB files, RTT 100 ms, against aria2c -j6 and curl
#   repair1000   the same with 1,000 files
#
# The link: three network namespaces made here, client, server and link. The
# client's and the server's veth pairs end in the link namespace, each on a
# bridge with a tap; a vde_switch in hub mode serves each tap, and wirefilter
# joins the two switches, carrying every frame with the delay (half the round
# trip each way), the loss (each way) and the bandwidth. The addresses are
# 198.18.0.1 (server) and 198.18.0.2 (client), from the range set aside for
# benchmarks; the namespaces have no other interface, so no frame leaves them.
# nginx serves http on port 80 and https on 443 with a certificate of a CA made
# here. Everything made is removed at exit, on failure and on Ctrl-C too.
#
# Runs as root. Needs iproute2, vde2 (vde_switch, wirefilter), nginx, aria2c,
# curl, bsdtar, openssl, ping, flock and GNU time (scripts/install-deps).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
. "$repo/bench/common.sh"
bin=${SOLVANE_BIN:-$repo/build/bin}
runs=${RUNS:-3}
rate=${LINK_RATE:-12000000}
work_arg=
log_dir=
while getopts 'b:n:w:r:k:h' opt; do
  case $opt in
    b) bin=$OPTARG ;;
    n) runs=$OPTARG ;;
    w) work_arg=$OPTARG ;;
    r) rate=$OPTARG ;;
    k) log_dir=$OPTARG ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
all_cases=(rig fetch parts install stream stream-200 stream-loopback repair100 repair1000)
cases=("$@")
[[ ${#cases[@]} -gt 0 ]] || cases=("${all_cases[@]}")
expanded=()
for c in "${cases[@]}"; do
  if [[ $c == install ]]; then
    for rtt in 50 200; do for loss in 0 1; do for scheme in http https; do
      expanded+=("install-$rtt-$loss-$scheme")
    done; done; done
  elif [[ $c =~ ^(rig|fetch|parts|stream|stream-200|stream-loopback|repair100|repair1000|install-(50|200)-(0|1)-https?)$ ]]; then
    expanded+=("$c")
  else
    echo "unknown case: $c (cases: ${all_cases[*]}, install-RTT-LOSS-SCHEME)" >&2
    exit 2
  fi
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number: $runs" >&2; exit 2; }
[[ $rate =~ ^[0-9]+$ ]] || { echo "RATE must be bytes per second: $rate" >&2; exit 2; }

[[ $(id -u) -eq 0 ]] || { echo "run as root: it makes network namespaces" >&2; exit 1; }
bin=$(cd "$bin" && pwd)
setup=$bin/solvane-setup publish=$bin/solvane-publish fetch=$bin/solvane-fetch
for tool in "$setup" "$publish" "$fetch" /usr/bin/time; do
  [[ -x $tool ]] || { echo "missing: $tool" >&2; exit 1; }
done
for tool in ip vde_switch wirefilter nginx aria2c curl bsdtar openssl ping flock; do
  command -v "$tool" > /dev/null || { echo "missing: $tool (scripts/install-deps installs it)" >&2; exit 1; }
done

bench_work_dir "$work_arg" solvane-links-bench
run=$work/run link=$work/link
rm -rf "$run" "$link"
mkdir -p "$run" "$link"

ns_c=slb$$-client ns_s=slb$$-server ns_l=slb$$-link
server_ip=198.18.0.1 client_ip=198.18.0.2
# The loopback case's server, inside the server's namespace, and its pace per connection.
loopback_port=8080 loopback_cap=2m
sysctl_lock=/run/solvane-links-bench.lock
saved_buffers=

pid_of() { [[ -s $1 ]] && cat "$1" || true; }
stop_pid() {  # pidfile: ends that process and waits (5 s at most) until it has gone
  local pid
  pid=$(pid_of "$1")
  rm -f "$1"
  [[ -n $pid ]] || return 0
  kill -TERM "$pid" 2> /dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || return 0; sleep 0.1; done
  kill -KILL "$pid" 2> /dev/null || true
}
restore_buffers() {
  [[ -n $saved_buffers ]] || return 0
  sysctl -q -w net.core.wmem_default="${saved_buffers% *}" net.core.rmem_default="${saved_buffers#* }" || true
  saved_buffers=
}
cleanup() {
  set +e
  restore_buffers
  stop_pid "$work/nginx/nginx.pid"
  stop_pid "$link/wirefilter.pid"
  stop_pid "$link/switch-c.pid"
  stop_pid "$link/switch-s.pid"
  local ns pid
  for ns in "$ns_c" "$ns_s" "$ns_l"; do
    ip netns list 2> /dev/null | grep -q "^$ns\b" || continue
    # A client tool cut short by Ctrl-C may still be ending there.
    for pid in $(ip netns pids "$ns" 2> /dev/null); do kill -KILL "$pid" 2> /dev/null; done
    ip netns delete "$ns"
  done
  if [[ $keep -eq 0 ]]; then rm -rf "$work"; else rm -rf "$run" "$link" "$work/nginx"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The client's namespace; the loopback case runs its clients in the server's.
in_c() { ip netns exec "${client_ns:-$ns_c}" "$@"; }

# ---------------------------------------------------------------- the link
build_link() {
  local ns
  for ns in "$ns_c" "$ns_s" "$ns_l"; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
  done
  ip link add veth netns "$ns_c" type veth peer name to-client netns "$ns_l"
  ip link add veth netns "$ns_s" type veth peer name to-server netns "$ns_l"
  ip -n "$ns_c" addr add "$client_ip/24" dev veth
  ip -n "$ns_s" addr add "$server_ip/24" dev veth
  ip -n "$ns_c" link set veth up
  ip -n "$ns_s" link set veth up
  # A switch writes each frame to wirefilter as one datagram; the default queue
  # of ten datagrams a socket would drop frames of every burst.
  ip netns exec "$ns_l" sysctl -q -w net.unix.max_dgram_qlen=4096
  local side
  for side in c s; do
    local peer=to-client
    [[ $side == s ]] && peer=to-server
    ip -n "$ns_l" tuntap add "tap-$side" mode tap
    ip -n "$ns_l" link add "br-$side" type bridge
    ip -n "$ns_l" link set "$peer" master "br-$side"
    ip -n "$ns_l" link set "tap-$side" master "br-$side"
    ip -n "$ns_l" link set "$peer" up
    ip -n "$ns_l" link set "tap-$side" up
    ip -n "$ns_l" link set "br-$side" up
    ip netns exec "$ns_l" vde_switch --hub --numports 4 -s "$link/switch-$side" -t "tap-$side" \
      --daemon --pidfile "$link/switch-$side.pid"
  done
}

# link_set RTT_MS LOSS_PCT RATE: (re)starts wirefilter between the switches.
link_set() {
  stop_pid "$link/wirefilter.pid"
  local args=(-v "$link/switch-c:$link/switch-s")
  (($1 > 0)) && args+=(-d "$(($1 / 2))")
  [[ $2 != 0 ]] && args+=(-l "$2")
  (($3 > 0)) && args+=(-b "$3")
  # The datagram sockets between the switches and wirefilter take their
  # buffers from the system's defaults when they are made (these defaults
  # belong to no namespace): 208 KiB holds some 90 frames and drops the
  # rest of a burst. They are raised while wirefilter connects and put back
  # at once; the lock keeps two runs of this script from mixing that up.
  exec {lock_fd}> "$sysctl_lock"
  flock -w 30 "$lock_fd" || { echo "another run holds $sysctl_lock" >&2; exit 1; }
  saved_buffers="$(sysctl -n net.core.wmem_default) $(sysctl -n net.core.rmem_default)"
  sysctl -q -w net.core.wmem_default=4194304 net.core.rmem_default=4194304
  # The daemon must not inherit the lock, or it would hold it for its life.
  ip netns exec "$ns_l" wirefilter "${args[@]}" --daemon --pidfile "$link/wirefilter.pid" {lock_fd}>&-
  for _ in $(seq 50); do [[ -s $link/wirefilter.pid ]] && break; sleep 0.1; done
  restore_buffers
  exec {lock_fd}>&-
  [[ -s $link/wirefilter.pid ]] || { echo "wirefilter did not start" >&2; exit 1; }
  # The first frames also learn the neighbours' addresses.
  for _ in $(seq 50); do in_c ping -c 1 -W 1 -q "$server_ip" > /dev/null 2>&1 && return 0; done
  echo "the link does not carry frames" >&2
  exit 1
}

describe_link() {  # RTT LOSS
  if [[ -n ${fresh_host:-} ]]; then echo "loopback, $loopback_cap a connection"; return; fi
  local text="RTT $1 ms"
  [[ $2 != 0 ]] && text+=", $2 % loss each way"
  if ((rate > 0)); then text+=", $(awk -v r="$rate" 'BEGIN {printf "%.1f", r / 1e6}') MB/s"; else text+=", no bandwidth cap"; fi
  echo "$text"
}

# ---------------------------------------------------------------- the server
make_tls() {
  local tls=$work/tls
  [[ -f $tls/server.pem ]] && return 0
  mkdir -p "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 30 \
    -subj "/CN=Solvane links bench CA" 2> /dev/null
  openssl req -newkey rsa:2048 -nodes -keyout "$tls/server.key" -out "$tls/server.csr" \
    -subj "/CN=$server_ip" 2> /dev/null
  printf 'subjectAltName=IP:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$server_ip" > "$tls/ext.cnf"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
    -out "$tls/server.pem" -days 30 -extfile "$tls/ext.cnf" 2> /dev/null
}

start_nginx() {
  local dir=$work/nginx
  mkdir -p "$dir/logs" "$dir/tmp"
  # $connection is nginx's serial number of the connection that carried the request.
  cat > "$dir/nginx.conf" << CONF
daemon on;
user root;
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/logs/error.log;
events { worker_connections 1024; }
http {
  log_format bench '\$connection \$connection_requests \$request_method \$uri \$status \$body_bytes_sent \$scheme \$msec \$request_time "\$http_range"';
  access_log $dir/logs/access.log bench;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 100000;
  ssl_certificate $work/tls/server.pem;
  ssl_certificate_key $work/tls/server.key;
  ssl_session_cache shared:bench:1m;
  server {
    listen $server_ip:80;
    listen $server_ip:443 ssl;
    root $work/www;
  }
  # The loopback case: no link, each connection held to a pace.
  server {
    listen 127.0.0.1:$loopback_port;
    root $work/www;
    limit_rate $loopback_cap;
  }
}
CONF
  ip netns exec "$ns_s" nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/logs/error.log"
  for _ in $(seq 50); do
    in_c curl -s -o /dev/null --max-time 2 "http://$server_ip/" && return 0
    sleep 0.1
  done
  echo "nginx does not answer (see $dir/logs)" >&2
  exit 1
}
access_log=$work/nginx/logs/access.log
clear_log() { : > "$access_log"; }
# served [REGEX]: "bytes requests connections" of the requests logged since
# clear_log whose path matches REGEX (default: all).
served() {
  awk -v re="${1:-.}" '$4 ~ re {b += $6; n++; c[$1] = 1} END {print b + 0, n + 0, length(c)}' "$access_log"
}

# ---------------------------------------------------------------- the products
MiB=$((1 << 20))

# new_product DIR MODULE...: the sample product's animation and kernel program,
# and a product.ini naming the modules (kernel first); the caller adds the files.
new_product() {
  local dir=$1; shift
  rm -rf "$dir"
  [[ -d $work/sample ]] || sh "$repo/sample/make-sample.sh" "$work/sample" > /dev/null
  mkdir -p "$dir/kernel/modules/kernel/bin/win32"
  cp "$work/sample/brain.wmv" "$dir/brain.wmv"
  cp "$work/sample/kernel/modules/kernel/bin/win32/kernel.exe" "$dir/kernel/modules/kernel/bin/win32/"
  cp "$work/sample/kernel/solvane.exe" "$dir/kernel/"
  {
    printf '[product]\nanimation = brain.wmv\n'
    local name
    for name in kernel "$@"; do
      printf '\n[module %s]\ngroup = %s\nlanguages = EN\nselected = true\ninstallation = true\n' "$name" "$name"
      printf 'dependences =\nplatforms = win32\ncaption.EN = %s\ninfo.EN = The %s module.\n' "$name" "$name"
    done
  } > "$dir/product.ini"
}

publish_product() {  # NAME: publishes products/NAME into www/NAME
  local version
  version=$("$setup" --version | awk '{print $NF}')
  rm -rf "$work/www/$1"
  mkdir -p "$work/www"
  # Every module is published in EN only, which the publisher warns about.
  "$publish" --quiet --version "$version" "$work/products/$1" "$work/www/$1" 2>&1 |
    grep -v 'no installed module is published in' || true
  chmod -R a+rX "$work/www"
}

small_count=1000
small_path() { printf 'modules/kernel/data/small/f%04d.dat' "$1"; }
make_small() {  # the repair cases' product: 1,000 files of 2 KiB in the kernel module
  [[ -f $work/www/small/maintenance.xml ]] && return 0
  echo "publishing the repair cases' product (1,000 files of 2 KiB) ..."
  local dir=$work/products/small i
  new_product "$dir"
  mkdir -p "$dir/kernel/modules/kernel/data/small"
  for i in $(seq "$small_count"); do head -c 2048 /dev/urandom > "$dir/kernel/$(small_path "$i")"; done
  publish_product small
}
make_big() {  # the install cases' product: a 64 MiB module of random bytes
  [[ -f $work/www/big/maintenance.xml ]] && return 0
  echo "publishing the install cases' product (a 64 MiB module) ..."
  local dir=$work/products/big i
  new_product "$dir" media
  for i in 1 2 3 4; do random "$dir/media/modules/media/video/clip$i.wmv" $((16 * MiB)); done
  publish_product big
}
make_text() {  # the stream case's product: a 192 MiB module of text
  [[ -f $work/www/text/maintenance.xml ]] && return 0
  echo "publishing the stream case's product (a 192 MiB module of text; this takes a few minutes) ..."
  local dir=$work/products/text i
  new_product "$dir" knowledge
  for i in 1 2 3 4 5 6 7 8; do text "$dir/knowledge/modules/knowledge/base/part$i.txt" $((24 * MiB)); done
  publish_product text
}
make_file() {
  [[ -f $work/www/files/f64.bin ]] && return 0
  random "$work/www/files/f64.bin" $((64 * MiB))
  chmod -R a+rX "$work/www"
}

# ---------------------------------------------------------------- measuring
since() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%.3f", b - a}'; }
fraction() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
sum_sizes() { local s=0 f; for f in "$@"; do s=$((s + $(stat -c %s "$f"))); done; echo "$s"; }
# A client command may not hang the benchmark: each gets at most this long.
limit=1800
summary=()
row() { summary+=("| $* |"); }

# setup_run DIR SERVER [OPTION...]: one headless run of the installer in the
# client namespace, with everything it writes outside the target kept in DIR
# (registry store, desktop, trash, the product's start mark; elevation and
# firewall tools are stand-ins). Sets t_setup (seconds) and peak_kib.
setup_run() {
  local dir=$1 server=$2; shift 2
  mkdir -p "$dir/drive" "$dir/home/Desktop" "$dir/config" "$dir/data" "$dir/bin"
  printf 'XDG_DESKTOP_DIR="%s"\n' "$dir/home/Desktop" > "$dir/config/user-dirs.dirs"
  printf '#!/bin/sh\nexec "$@"\n' > "$dir/bin/pkexec"
  printf '#!/bin/sh\necho "not running"\nexit 252\n' > "$dir/bin/firewall-cmd"
  printf '#!/bin/sh\necho "Status: inactive"\n' > "$dir/bin/ufw"
  chmod 755 "$dir/bin/"*
  sync  # earlier runs' dirty pages are written back first
  local t0 status=0
  t0=$(now)
  in_c env -u http_proxy -u https_proxy -u all_proxy -u DISPLAY -u WAYLAND_DISPLAY \
    HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" \
    SOLVANE_REGISTRY_DIR="$dir/registry" SOLVANE_KERNEL_MARK="$dir/kernel-started.txt" PATH="$dir/bin:$PATH" \
    timeout "$limit" /usr/bin/time -v -o "$dir/time.txt" \
    "$setup" --headless --server="$server" --drive="$dir/drive/" --language=EN "$@" > "$dir/setup.txt" 2>&1 ||
    status=$?
  t_setup=$(since "$t0")
  if [[ $status -ne 0 ]]; then
    echo "solvane-setup ended with $status; its output:" >&2
    grep -v '^\[progress' "$dir/setup.txt" | tail -40 >&2 || true
    exit 1
  fi
  peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$dir/time.txt")
}

# verify_installation PRODUCT TARGET: every file of every module is in the
# target, byte for byte.
verify_installation() {
  local product=$1 target=$2 module
  for module in "$product"/*/; do
    if diff -rq "$module" "$target" 2>&1 | grep -v "^Only in $target"; then
      echo "installed files differ from $module" >&2
      exit 1
    fi
  done
  cmp -s "$product/brain.wmv" "$target/brain.wmv" || { echo "brain.wmv differs" >&2; exit 1; }
}

# timed COMMAND...: runs it in the client namespace; sets t_cmd.
timed() {
  sync
  local t0
  t0=$(now)
  in_c timeout "$limit" "$@" > "$run/peer.txt" 2>&1 || { echo "failed: $*" >&2; tail -20 "$run/peer.txt" >&2; exit 1; }
  t_cmd=$(since "$t0")
}
same_files() {  # FROM_DIR TO_DIR NAME...: each NAME in TO_DIR is FROM_DIR's, byte for byte
  local from=$1 to=$2 name; shift 2
  for name in "$@"; do cmp -s "$from/$name" "$to/$name" || { echo "differs: $to/$name" >&2; exit 1; }; done
}
# keep_logs NAME [INSTALLER_LOG]: with -k, nginx's log since clear_log (and
# the installer's log) kept as LOG_DIR/NAME.access.log (.installlog.html).
keep_logs() {
  [[ -n $log_dir ]] || return 0
  mkdir -p "$log_dir"
  cp "$access_log" "$log_dir/$1.access.log"
  [[ -z ${2:-} || ! -f $2 ]] || cp "$2" "$log_dir/$1.installlog.html"
}
aria=(aria2c -q --allow-overwrite=true --auto-file-renaming=false --console-log-level=error)

case_rig() {
  make_file
  echo
  echo "== the link itself =="
  local rtt avg
  for rtt in 20 100 200; do
    link_set "$rtt" 0 "$rate"
    avg=$(in_c ping -c 10 -i 0.2 -q "$server_ip" | awk -F/ '/^rtt/ {print $5}')
    echo "ping, delay set for RTT $rtt ms: average $avg ms (ratio $(ratio "$avg" "$rtt"))"
    row "rig: ping at RTT $rtt ms | $avg ms | $rtt ms set | $(ratio "$avg" "$rtt") |"
  done
  local d r times=() bound
  for d in 20 200; do
    link_set "$d" 0 "$rate"
    times=()
    for _ in $(seq "$runs"); do
      rm -f "$run/f64"
      timed curl -s -o "$run/f64" "http://$server_ip/files/f64.bin"
      cmp -s "$work/www/files/f64.bin" "$run/f64" || { echo "curl's copy differs" >&2; exit 1; }
      times+=("$t_cmd")
    done
    r=$(awk -v s="$(median "${times[@]}")" 'BEGIN {printf "%.2f", 64 * 1048576 / s / 1e6}')
    if ((rate > 0)); then
      # 1,448 bytes of a 1,514-byte frame are the file's (TCP with timestamps).
      bound=$(awk -v r="$rate" 'BEGIN {printf "%.2f", r * 1448 / 1514 / 1e6}')
      echo "curl 64 MiB at RTT $d ms: $r MB/s; the link carries at most $bound MB/s of payload (ratio $(ratio "$r" "$bound"))"
      row "rig: curl 64 MiB at RTT $d ms | $r MB/s | link payload $bound MB/s | $(ratio "$r" "$bound") |"
    else
      echo "curl 64 MiB at RTT $d ms: $r MB/s (no bandwidth cap)"
      row "rig: curl 64 MiB at RTT $d ms | $r MB/s | no cap |"
    fi
  done
}

case_fetch() {
  make_file
  link_set 200 0 "$rate"
  echo
  echo "== solvane-fetch 64 MiB on one connection, $(describe_link 200 0) =="
  local ours=() peer=() b n c
  for _ in $(seq "$runs"); do
    rm -f "$run/f64"*
    clear_log
    timed "$fetch" "http://$server_ip/files/f64.bin" "$run/f64"
    cmp -s "$work/www/files/f64.bin" "$run/f64" || { echo "solvane-fetch's copy differs" >&2; exit 1; }
    ours+=("$t_cmd")
    read -r b n c < <(served)
    rm -f "$run/c64"
    timed curl -s -o "$run/c64" "http://$server_ip/files/f64.bin"
    cmp -s "$work/www/files/f64.bin" "$run/c64" || { echo "curl's copy differs" >&2; exit 1; }
    peer+=("$t_cmd")
  done
  local to tp
  to=$(median "${ours[@]}") tp=$(median "${peer[@]}")
  echo "solvane-fetch: $to s (runs ${ours[*]}), last run: $n requests on $c connections, bytes served $(fraction "$b" $((64 * MiB))) of the file"
  echo "curl: $tp s (runs ${peer[*]})"
  echo "speed ratio solvane-fetch / curl: $(ratio "$tp" "$to") (goal >= 0.95)"
  row "fetch, one connection, $(describe_link 200 0) | $to s, $n req / $c conn | curl $tp s | $(ratio "$tp" "$to") (>= 0.95) | $(fraction "$b" $((64 * MiB)))"
}

case_parts() {
  make_file
  link_set 200 1 "$rate"
  echo
  echo "== solvane-fetch --parts 64 MiB, $(describe_link 200 1) =="
  local ours=() peer=() b n c worst=0
  for _ in $(seq "$runs"); do
    rm -f "$run/f64"*
    clear_log
    timed "$fetch" "http://$server_ip/files/f64.bin" "$run/f64" --parts
    cmp -s "$work/www/files/f64.bin" "$run/f64" || { echo "solvane-fetch's copy differs" >&2; exit 1; }
    ours+=("$t_cmd")
    keep_logs "parts-${#ours[@]}"
    read -r b n c < <(served)
    ((b > worst)) && worst=$b
    rm -f "$run/a64"
    timed "${aria[@]}" -x6 -s6 -k1M -d "$run" -o a64 "http://$server_ip/files/f64.bin"
    cmp -s "$work/www/files/f64.bin" "$run/a64" || { echo "aria2c's copy differs" >&2; exit 1; }
    peer+=("$t_cmd")
  done
  local to tp
  to=$(median "${ours[@]}") tp=$(median "${peer[@]}")
  echo "solvane-fetch --parts: $to s (runs ${ours[*]}), last run: $n requests on $c connections;" \
    "bytes served at most $(fraction "$worst" $((64 * MiB))) of the file"
  echo "aria2c -x6 -s6 -k1M: $tp s (runs ${peer[*]})"
  echo "speed ratio solvane-fetch / aria2c: $(ratio "$tp" "$to") (goal >= 1.0)"
  row "fetch --parts, $(describe_link 200 1) | $to s, $n req / $c conn | aria2c -x6 $tp s | $(ratio "$tp" "$to") (>= 1.0) | $(fraction "$worst" $((64 * MiB)))"
}

# The archives a fresh installation of the channel NAME fetches, as paths below www/NAME/release/install/.
install_archives() {
  (cd "$work/www/$1/release/install" && ls -- *.7z)
}

# A fresh installation against aria2c downloading the same archives (then,
# with "unpack", bsdtar unpacking them one after another).
fresh_case() {  # CHANNEL RTT LOSS SCHEME PEER(unpack|download) LABEL GOAL
  local channel=$1 rtt=$2 loss=$3 scheme=$4 peer_kind=$5 label=$6 goal=$7
  [[ -n ${fresh_host:-} ]] || link_set "$rtt" "$loss" "$rate"
  local base="$scheme://${fresh_host:-$server_ip}/$channel" tls_args=() curl_ca=()
  [[ $scheme == https ]] && tls_args=(--ca-file="$work/tls/ca.pem") && curl_ca=(--ca-certificate="$work/tls/ca.pem")
  local archives
  mapfile -t archives < <(install_archives "$channel")
  local served_dir=$work/www/$channel/release/install
  local archive_bytes
  archive_bytes=$(cd "$served_dir" && sum_sizes "${archives[@]}")
  echo
  echo "== $label, $(describe_link "$rtt" "$loss"), $scheme =="
  local a
  for a in "${archives[@]}"; do echo "$base/release/install/$a"; done > "$run/urls.txt"
  local ours=() peer=() down=() unpack=() peaks=() aria_peaks=() b n c worst=0
  for _ in $(seq "$runs"); do
    rm -rf "$run/setup"
    clear_log
    setup_run "$run/setup" "$base" "${tls_args[@]}"
    verify_installation "$work/products/$channel" "$run/setup/drive/solvane"
    ours+=("$t_setup") peaks+=("$peak_kib")
    keep_logs "$channel-$rtt-$loss-$scheme-${#ours[@]}" "$run/setup/drive/solvane/database/logs/installlog.html"
    read -r b n c < <(served '[.]7z$')
    ((b > worst)) && worst=$b
    read -r _ n c < <(served)
    rm -rf "$run/setup" "$run/aria"
    mkdir -p "$run/aria/out"
    timed /usr/bin/time -v -o "$run/aria/time.txt" aria2c -q --allow-overwrite=true --auto-file-renaming=false \
      -j1 -x6 -s6 -k1M "${curl_ca[@]}" -d "$run/aria" -i "$run/urls.txt"
    same_files "$served_dir" "$run/aria" "${archives[@]}"
    down+=("$t_cmd")
    aria_peaks+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$run/aria/time.txt")")
    if [[ $peer_kind == unpack ]]; then
      local t1
      t1=$(now)
      for a in "${archives[@]}"; do bsdtar -xf "$run/aria/$a" -C "$run/aria/out"; done
      unpack+=("$(since "$t1")")
      peer+=("$(awk -v a="$t_cmd" -v b="${unpack[-1]}" 'BEGIN {printf "%.3f", a + b}')")
    else
      peer+=("$t_cmd")
    fi
    rm -rf "$run/aria"
  done
  local to tp peak
  to=$(median "${ours[@]}") tp=$(median "${peer[@]}")
  peak=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
  echo "archives: ${#archives[@]} files, $archive_bytes bytes"
  echo "solvane-setup, fresh installation: $to s (runs ${ours[*]}), peak RSS $((peak / 1024)) MiB;" \
    "last run: $n requests on $c connections; bytes served at most $(fraction "$worst" "$archive_bytes") of the archives"
  local peer_label
  if [[ $peer_kind == unpack ]]; then
    peer_label="aria2c -x6 then bsdtar"
    echo "aria2c -x6 -s6 -k1M then bsdtar: $tp s (runs ${peer[*]}; download $(median "${down[@]}") s, unpack $(median "${unpack[@]}") s)"
  else
    peer_label="aria2c -x6 download only"
    echo "aria2c -x6 -s6 -k1M downloading the archives: $tp s (runs ${peer[*]}), peak RSS" \
      "$(($(printf '%s\n' "${aria_peaks[@]}" | sort -n | tail -1) / 1024)) MiB"
  fi
  echo "time ratio solvane-setup / peer: $(ratio "$to" "$tp") (goal <= $goal)"
  row "$label, $(describe_link "$rtt" "$loss"), $scheme | $to s, $n req / $c conn, peak $((peak / 1024)) MiB | $peer_label $tp s | $(ratio "$to" "$tp") (<= $goal) | $(fraction "$worst" "$archive_bytes")"
}

case_install() {  # RTT LOSS SCHEME
  make_big
  fresh_case big "$1" "$2" "$3" unpack "install, 64 MiB module" 1.1
}

case_stream() {
  make_text
  fresh_case text 20 0 http download "fresh installation, 192 MiB module of text" 1.05
}

case_stream_200() {
  make_text
  fresh_case text 200 0 http download "fresh installation, 192 MiB module of text" 1.05
}

case_stream_loopback() {
  make_text
  client_ns=$ns_s fresh_host=127.0.0.1:$loopback_port \
    fresh_case text 0 0 http download "fresh installation, 192 MiB module of text" 1.05
}

case_repair() {  # COUNT
  local count=$1
  make_small
  local base="http://$server_ip/small" target=$run/repair/drive/solvane
  echo
  echo "== repair of $count missing 2 KiB files, $(describe_link 100 0) =="
  # The installation to repair comes over the link without delay.
  rm -rf "$run/repair"
  link_set 0 0 0
  setup_run "$run/repair" "$base"
  link_set 100 0 "$rate"
  local i paths=()
  for i in $(seq "$count"); do paths+=("$(small_path "$i")"); done
  local update=$work/www/small/release/update needed=0
  for i in "${paths[@]}"; do needed=$((needed + $(stat -c %s "$update/$i.7z"))); done
  : > "$run/aria-list.txt"
  : > "$run/curl-list.txt"
  for i in "${paths[@]}"; do
    printf '%s\n  out=%s\n' "$base/release/update/$i.7z" "$i.7z" >> "$run/aria-list.txt"
    printf 'url = "%s"\noutput = "%s"\n' "$base/release/update/$i.7z" "$run/curl/$i.7z" >> "$run/curl-list.txt"
  done
  local ours=() aria_t=() curl_t=() b n c worst=0
  for _ in $(seq "$runs"); do
    for i in "${paths[@]}"; do rm -f "$target/$i"; done
    clear_log
    setup_run "$run/repair" "$base"
    verify_installation "$work/products/small" "$target"
    ours+=("$t_setup")
    read -r b n c < <(served '[.]7z$')
    ((b > worst)) && worst=$b
    read -r _ n c < <(served)
    rm -rf "$run/aria"
    timed "${aria[@]}" -j6 -d "$run/aria" -i "$run/aria-list.txt"
    same_files "$update" "$run/aria" "${paths[@]/%/.7z}"
    aria_t+=("$t_cmd")
    rm -rf "$run/curl"
    timed curl -s --create-dirs -K "$run/curl-list.txt"
    same_files "$update" "$run/curl" "${paths[@]/%/.7z}"
    curl_t+=("$t_cmd")
  done
  local to ta tc
  to=$(median "${ours[@]}") ta=$(median "${aria_t[@]}") tc=$(median "${curl_t[@]}")
  echo "solvane-setup, repair: $to s (runs ${ours[*]}); last run: $n requests on $c connections;" \
    "bytes of archives served at most $(fraction "$worst" "$needed") of the $count archives"
  echo "aria2c -j6: $ta s (runs ${aria_t[*]}); curl on one reused connection: $tc s (runs ${curl_t[*]})"
  echo "time ratio solvane-setup / aria2c: $(ratio "$to" "$ta") (goal <= 1.5); / curl: $(ratio "$to" "$tc")"
  row "repair of $count files, $(describe_link 100 0) | $to s, $n req / $c conn | aria2c -j6 $ta s; curl $tc s | $(ratio "$to" "$ta") (<= 1.5); $(ratio "$to" "$tc") | $(fraction "$worst" "$needed")"
}

# ---------------------------------------------------------------- the run
echo "binaries: $bin ($("$setup" --version))"
if ((rate > 0)); then cap="$rate bytes/s each way"; else cap="no cap"; fi
echo "runs per figure: $runs; link bandwidth: $cap"
echo "TCP congestion control: $(sysctl -n net.ipv4.tcp_congestion_control); work folder: $work"
make_tls
build_link
link_set 0 0 0
start_nginx
for c in "${expanded[@]}"; do
  case $c in
    rig) case_rig ;;
    fetch) case_fetch ;;
    parts) case_parts ;;
    stream) case_stream ;;
    stream-200) case_stream_200 ;;
    stream-loopback) case_stream_loopback ;;
    repair100) case_repair 100 ;;
    repair1000) case_repair 1000 ;;
    install-*)
      IFS=- read -r _ rtt loss scheme <<< "$c"
      case_install "$rtt" "$loss" "$scheme"
      ;;
  esac
done
echo
echo "| case | this build | peer | ratio (goal) | bytes served / needed |"
echo "|---|---|---|---|---|"
printf '%s\n' "${summary[@]}"
