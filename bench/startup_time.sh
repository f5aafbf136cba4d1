#!/usr/bin/env bash
# Start of the program to its first page visible (the login window shows itself once its
# page has loaded), over several starts on a test installation under Xvfb.
#   bench/startup_time.sh BUILD [RUNS]
set -u
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
source=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "startup_time: no display and no Xvfb; skipped"; exit 0; }
  exec "$source/scripts/with-xvfb" bash "$0" "$build" "$runs"
fi
[ -x "$build/src/tarnwell" ] || { echo "startup_time: client not built; skipped"; exit 0; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/profile
"$source/scripts/make-installation" "$build" "$work/inst" >/dev/null
times=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$work/inst/tarnwell" >/dev/null 2>&1 &
  client=$!
  timeout 30 xdotool search --sync --onlyvisible --name '^Tarnwell$' >/dev/null 2>&1
  end=$(date +%s%N)
  kill $client 2>/dev/null
  wait $client 2>/dev/null
  times+=($(( (end - start) / 1000000 )))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
worst=$(echo "$sorted" | tail -1)
echo "startup to first page visible: median ${median} ms, worst ${worst} ms over ${runs} starts"
