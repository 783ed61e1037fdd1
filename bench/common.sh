# Shell pieces the benchmark scripts share; they source this file.

# bench_work_dir DIR PREFIX: sets `work` to DIR (made if need be) and keep=1,
# or, for an empty DIR, to a new folder /tmp/PREFIX.XXXXXX and keep=0 (the
# caller removes it at exit). nginx's workers must be able to read it.
bench_work_dir() {
  if [[ -n $1 ]]; then
    work=$(mkdir -p "$1" && cd "$1" && pwd)
    keep=1
  else
    work=$(mktemp -d "/tmp/$2.XXXXXX")
    keep=0
  fi
  chmod 755 "$work"
}

# random FILE SIZE: SIZE random bytes.
random() { mkdir -p "$(dirname "$1")"; head -c "$2" /dev/urandom > "$1"; }
# text FILE SIZE: text-like bytes (base64 lines of random data, about SIZE of
# them); LZMA2 shrinks them to about 3/4.
text() { mkdir -p "$(dirname "$1")"; head -c $(($2 / 77 * 57)) /dev/urandom | base64 -w 76 > "$1"; }

now() { date +%s.%N; }
# median [NUMBER...]: the median of the numbers given, or of standard input's lines.
median() {
  if (($#)); then printf '%s\n' "$@"; else cat; fi | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
