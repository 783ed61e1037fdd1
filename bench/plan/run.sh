#!/usr/bin/env bash
# The repair plan (BuildFileList) over an installed tree of FILES files,
# SIZE_MIB in all, whose digests all match its file lists, against md5sum run
# sequentially over the same files. Both are measured in this run from a warm
# page cache; prints both, the ratio md5sum / plan (goal: at least 3 on four or
# more cores) and, for reference, the plan with a single hashing thread.
#
#   bench/plan/run.sh                  builds bench_plan in build-bench/ (Release)
#   BUILD_DIR=dir bench/plan/run.sh    uses another build folder
#   RUNS=3 FILES=5000 SIZE_MIB=1024    best of RUNS timings, tree shape
#   CMAKE_ARGS="-DSOLVANE_BUILD_GUI=OFF"  extra options for the build
#   CPUS=4                             runs both timed commands on the first CPUS cores only
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}
files=${FILES:-5000}
size_mib=${SIZE_MIB:-1024}
modules=(kernel voices speech agent dictation)

# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target bench_plan >/dev/null
bench="$build/bin/bench_plan"
pin=()
if [[ -n ${CPUS:-} ]]; then pin=(taskset -c "0-$((CPUS - 1))"); fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
target="$work/target"
media="$work/media"
mkdir -p "$target" "$media"

# The tree: SIZE_MIB of random data cut into FILES files, spread over the
# modules' bin folders.
bytes=$((size_mib * 1024 * 1024))
chunk=$(((bytes + files - 1) / files))
head -c "$bytes" /dev/urandom | split -b "$chunk" -a 5 -d - "$work/part"
i=0
for part in "$work"/part*; do
  m=${modules[$((i % ${#modules[@]}))]}
  mkdir -p "$target/modules/$m/bin"
  mv "$part" "$target/modules/$m/bin/f$i.dll"
  i=$((i + 1))
done
(cd "$target" && find . -type f -printf '%P\0' | sort -z) >"$work/names"
count=$(tr -cd '\0' <"$work/names" | wc -c)
(cd "$target" && xargs -0 cat <"$work/names" >/dev/null) # warm the page cache

# Best wall time in nanoseconds of `runs` runs of the command; its last
# output goes to the file named by $1.
best_of() {
  local out=$1; shift
  local best="" start end t
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >"$out"
    end=$(date +%s%N)
    t=$((end - start))
    if [[ -z $best || $t -lt $best ]]; then best=$t; fi
  done
  echo "$best"
}

md5sum_all() { (cd "$target" && "${pin[@]}" xargs -0 md5sum <"$work/names"); }
ns_md5sum=$(best_of "$work/md5sum.out" md5sum_all)

# The modules' file lists, digests upper-cased as the publisher writes them.
(cd "$target" && find . -type f -printf '%P\t%s\n') >"$work/sizes"
for m in "${modules[@]}"; do
  mkdir -p "$media/modules/$m"
  awk -v m="$m" -F'\t' 'FNR == NR { size[$1] = $2; next }
    FNR == 1 { print "<filelist>" }
    { path = substr($0, 35) }
    index(path, "modules/" m "/") == 1 {
      printf "  <file><url>%s.7z</url><size>%s</size><format>exe</format><MD5>%s</MD5></file>\n", path, size[path], toupper(substr($0, 1, 32))
    }
    END { print "</filelist>" }' "$work/sizes" "$work/md5sum.out" >"$media/modules/$m/${m}_win32_en.xml"
done

ns_plan=$(best_of "$work/plan.out" "${pin[@]}" "$bench" "$media" "$target" "${modules[@]}")
ns_plan1=$(best_of "$work/plan1.out" "${pin[@]}" "$bench" "$media" "$target" "${modules[@]}" --threads 1)

queued=$(sed -n 's/.* \([0-9-]*\) queued.*/\1/p' "$work/plan.out")
if [[ $queued != 0 ]]; then
  echo "the plan queued $queued files of a tree whose digests all match" >&2
  cat "$work/plan.out" >&2
  exit 1
fi

awk -v n="$count" -v size="$size_mib" -v cores="$("${pin[@]}" nproc)" -v a="$ns_md5sum" -v b="$ns_plan" -v c="$ns_plan1" 'BEGIN {
  printf "tree: %d files, %d MiB, %d cores, best of '"$runs"' runs each, plan queued nothing\n", n, size, cores
  printf "md5sum (sequential):       %7.3f s  %8.1f MiB/s\n", a / 1e9, size / (a / 1e9)
  printf "plan, one hashing thread:  %7.3f s  %8.1f MiB/s\n", c / 1e9, size / (c / 1e9)
  printf "plan, hashing pool:        %7.3f s  %8.1f MiB/s\n", b / 1e9, size / (b / 1e9)
  printf "ratio md5sum / plan: %.2f (goal >= 3)\n", a / b
}'
