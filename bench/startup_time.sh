#!/usr/bin/env bash
# Start-up: program start to the login window mapped (the X server's map event, received by
# bench/map_timer), beside a bare WebKit window in the client's browser context that shows the
# same login page once loaded (bench/bare_login_window), under Xvfb. Three installations:
# the demo papers, one paper of 50 MB, 200 papers of 5 MB; the last started twice in a row,
# first with an empty cache folder, then with the one the first start left. Each round runs
# every case once, the bare window and the client in alternating order; min and median over
# the rounds, and the client's median over the bare window's median of the same run. The first
# start with 200 papers is also set beside the time of parsing them alone (bench/paper_parse_time:
# the catalogue's own check, as many files at once as its worker parses), in the same rounds.
# Goals: demo papers <= 1.2x bare; 200 papers <= 1.3x bare from the second start on, and the
# first start at most the time of parsing them in parallel.
#   bench/startup_time.sh BUILD [ROUNDS]
set -u
build=$(cd "${1:-build}" && pwd)
rounds=${2:-7}
source=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "startup_time: no display and no Xvfb; skipped"; exit 0; }
  exec "$source/scripts/with-xvfb" bash "$0" "$build" "$rounds"
fi
timer=$build/bench/map_timer
bare=$build/bench/bare_login_window
parser=$build/bench/paper_parse_time
for p in "$build/src/tarnwell" "$timer" "$bare" "$parser"; do
  [ -x "$p" ] || { echo "startup_time: $(basename "$p") not built; skipped"; exit 0; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A paper of about SIZE bytes: single-choice problems, every one with a Base64 picture.
make_paper() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, major, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
picture = ("QUJD" * 19 + "\n") * 640
with open(path, "w", encoding="utf-8") as f:
    f.write(f'<?xml version="1.0" encoding="UTF-8"?>\n<Root major="{major}" time="120">\n<SingAsk>\n')
    n = 0
    while f.tell() < size:
        n += 1
        f.write(f'<Problem text="第{n}道：下列说法中正确的是（ ）。"><Ask qid="s{n}" image0="{picture}">'
                f'<Option text="选项甲" isright="1"/><Option text="选项乙"/><Option text="选项丙"/>'
                f'<Option text="选项丁"/></Ask></Problem>\n')
    f.write('</SingAsk>\n</Root>\n')
PY
}

install() {  # install NAME: a test installation with the demo papers in $work/NAME
  "$source/scripts/make-installation" "$build" "$work/$1" >/dev/null || exit 1
  mkdir -p "$work/$1-profile"
}
install demo
install big
rm -rf "$work/big/paper"/*
make_paper "$work/big/paper/big.xml" "大试卷" $((50 * 1000 * 1000))
install many
rm -rf "$work/many/paper"/*
make_paper "$work/many/paper/p1.xml" "试卷1" $((5 * 1000 * 1000))
for i in $(seq 2 200); do cp "$work/many/paper/p1.xml" "$work/many/paper/p$i.xml"; done
sed -i "s/major=\"试卷1\"/major=\"试卷1号\"/" "$work/many/paper/p1.xml"

# start CASE KIND: one start, its milliseconds appended to $work/CASE.KIND
start() {
  local case=$1 kind=$2 inst=$work/${1%-*} ms
  export XDG_CONFIG_HOME=$inst-profile
  # The first start of the 200 papers finds an empty cache folder of its own, the second
  # the one the first left.
  case $case in
    many-first) rm -rf "$work/cache-$kind"; mkdir -p "$work/cache-$kind" ;;
    *) mkdir -p "$work/cache-$kind" ;;
  esac
  export XDG_CACHE_HOME=$work/cache-$kind
  if [ "$kind" = parse ]; then
    ms=$("$parser" "$inst/paper" 2>>"$work/stderr")
  elif [ "$kind" = bare ]; then
    ms=$("$timer" Tarnwell 60000 "$bare" "$inst" 2>>"$work/stderr")
  else
    ms=$("$timer" Tarnwell 60000 "$inst/tarnwell" 2>>"$work/stderr")
  fi
  [ -n "$ms" ] && echo "$ms" >>"$work/$case.$kind"
}

for r in $(seq "$rounds"); do
  for case in demo big many-first many-second; do
    if [ $((r % 2)) = 1 ]; then
      start "$case" bare; start "$case" client
      [ "$case" = many-first ] && start "$case" parse
    else
      [ "$case" = many-first ] && start "$case" parse
      start "$case" client; start "$case" bare
    fi
  done
done

stats() {  # stats FILE: "min median"
  sort -n "$1" | awk '{a[NR]=$1} END {if (NR) printf "%.0f %.0f", a[1], a[int((NR+1)/2)]}'
}
describe() {
  case $1 in
    demo) echo "demo papers" ;;
    big) echo "one paper of 50 MB" ;;
    many-first) echo "200 papers of 5 MB, first start" ;;
    many-second) echo "200 papers of 5 MB, second start" ;;
  esac
}
for case in demo big many-first many-second; do
  read -r cmin cmed <<<"$(stats "$work/$case.client")"
  read -r bmin bmed <<<"$(stats "$work/$case.bare")"
  ratio=$(awk -v c="$cmed" -v b="$bmed" 'BEGIN {if (b > 0) printf "%.2f", c / b}')
  echo "start-up to login window mapped, $(describe "$case"): client min ${cmin} ms median ${cmed} ms;" \
    "bare window min ${bmin} ms median ${bmed} ms; ratio of medians ${ratio} ($rounds rounds)"
done
read -r cmin cmed <<<"$(stats "$work/many-first.client")"
read -r pmin pmed <<<"$(stats "$work/many-first.parse")"
ratio=$(awk -v c="$cmed" -v p="$pmed" 'BEGIN {if (p > 0) printf "%.2f", c / p}')
echo "200 papers of 5 MB, first start beside parsing them alone in parallel: client median ${cmed} ms;" \
  "parse min ${pmin} ms median ${pmed} ms; ratio of medians ${ratio} ($rounds rounds)"
