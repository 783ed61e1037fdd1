#!/usr/bin/env bash
# FileMD5 throughput against md5sum on one 512 MiB file of random data, both
# measured in this run from a warm page cache; prints both and the ratio
# ours / md5sum (goal: at least 0.95).
#
#   bench/md5/run.sh                  builds bench_md5 in build-bench/ (Release)
#   BUILD_DIR=dir bench/md5/run.sh    uses another build folder
#   RUNS=5 SIZE_MIB=512               best of RUNS timings, file size
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-5}
size_mib=${SIZE_MIB:-512}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_md5 >/dev/null
bench="$build/bin/bench_md5"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/data.bin"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$file"
cat "$file" >/dev/null # warm the page cache

# Best wall time in seconds of `runs` runs of the command; its last digest
# goes to the file named by $2.
best_of() {
  local digest_out=$1; shift
  local best="" start end t
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >"$digest_out"
    end=$(date +%s%N)
    t=$((end - start))
    if [[ -z $best || $t -lt $best ]]; then best=$t; fi
  done
  echo "$best"
}

ns_md5sum=$(best_of "$work/md5sum.out" md5sum "$file")
ns_ours=$(best_of "$work/ours.out" "$bench" "$file")

digest_md5sum=$(cut -d' ' -f1 "$work/md5sum.out")
digest_ours=$(cut -d' ' -f1 "$work/ours.out")
if [[ ${digest_md5sum,,} != "${digest_ours,,}" ]]; then
  echo "digests differ: md5sum $digest_md5sum, FileMD5 $digest_ours" >&2
  exit 1
fi

awk -v size="$size_mib" -v a="$ns_md5sum" -v b="$ns_ours" 'BEGIN {
  ta = size / (a / 1e9); tb = size / (b / 1e9)
  printf "file: %d MiB, best of '"$runs"' runs each, digests match\n", size
  printf "md5sum:  %8.1f MiB/s (%.3f s)\n", ta, a / 1e9
  printf "FileMD5: %8.1f MiB/s (%.3f s)\n", tb, b / 1e9
  printf "ratio FileMD5 / md5sum: %.3f (goal >= 0.95)\n", tb / ta
}'
