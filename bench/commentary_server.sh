#!/usr/bin/env bash
# The commentary server's "down" for a question with 20 comments, against nginx serving a
# static file of the same size, both on loopback in the same run, measured with wrk.
# Goal: at least half of nginx's requests per second, and a 99th percentile under 20 ms.
# Usage: bench/commentary_server.sh [BUILD_DIR]   (BENCH_THREADS, BENCH_CONNECTIONS,
# BENCH_DURATION tune the load). Skips, with exit 0, when wrk or nginx is missing.
set -euo pipefail

build=${1:-build}
threads=${BENCH_THREADS:-4}
connections=${BENCH_CONNECTIONS:-64}
duration=${BENCH_DURATION:-5s}

skip() { echo "commentary_server: skipped: $*"; exit 0; }

command -v wrk >/dev/null 2>&1 || skip "wrk is not installed"
nginx=$(command -v nginx 2>/dev/null || true)
[ -z "$nginx" ] && [ -x /usr/sbin/nginx ] && nginx=/usr/sbin/nginx
[ -n "$nginx" ] || skip "nginx is not installed"
command -v curl >/dev/null 2>&1 || skip "curl is not installed"
command -v python3 >/dev/null 2>&1 || skip "python3 is not installed"
server="$build/server/tarnwell-commentary-server"
[ -x "$server" ] || skip "$server is not built"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/commentary-bench-XXXXXX")
server_pid=
nginx_pid=
cleanup() {
  [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# --- the commentary server, its log in a file as nginx's access log is
"$server" --listen 127.0.0.1:0 --database "$tmp/bench.sqlite3" --threads "$threads" \
  2>"$tmp/server.log" &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's|^listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$tmp/server.log")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { cat "$tmp/server.log"; echo "commentary_server: the server did not start"; exit 1; }
url="http://127.0.0.1:$port/commentary"

post() { curl -sS -X POST -H 'Content-Type: text/xml; charset=utf-8' --data-binary "$1" "$url"; }
for i in $(seq 1 20); do
  post "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Result qid=\"bench-1\" method=\"up\" un=\"考生$i\" note=\"第$i条评论：这道题考查的是二次函数的顶点坐标，选项C的推导更简洁。\"/>" \
    | grep -q 'result="1"' || { echo "commentary_server: seeding failed"; exit 1; }
done
down='<?xml version="1.0" encoding="UTF-8"?><Result qid="bench-1" method="down" un="bench"/>'
mkdir -p "$tmp/www"
post "$down" >"$tmp/www/reply.xml"
[ "$(grep -o '<comment ' "$tmp/www/reply.xml" | wc -l)" -eq 20 ] ||
  { echo "commentary_server: the reply does not list 20 comments"; exit 1; }
size=$(stat -c %s "$tmp/www/reply.xml")

cat >"$tmp/down.lua" <<LUA
wrk.method = "POST"
wrk.body = '$down'
wrk.headers["Content-Type"] = "text/xml; charset=utf-8"
LUA

# --- nginx as this user, same worker count, a static file of the reply's size
nport=$(free_port)
user_line=
[ "$(id -u)" -eq 0 ] && user_line="user $(id -un) $(id -gn);"
mkdir -p "$tmp/nginx"
cat >"$tmp/nginx.conf" <<CONF
$user_line
worker_processes $threads;
daemon off;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log $tmp/nginx/access.log;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  default_type text/xml;
  server {
    listen 127.0.0.1:$nport;
    location / { root $tmp/www; }
  }
}
CONF
"$nginx" -p "$tmp/nginx" -e "$tmp/nginx/error.log" -c "$tmp/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -sf "http://127.0.0.1:$nport/reply.xml" -o /dev/null && break
  sleep 0.05
done
curl -sf "http://127.0.0.1:$nport/reply.xml" -o /dev/null ||
  { cat "$tmp/nginx/error.log"; echo "commentary_server: nginx did not start"; exit 1; }

# requests/s and p99 (in ms) from wrk's output
measure() {
  local out
  out=$(wrk -t "$threads" -c "$connections" -d "$duration" --latency "$@")
  if grep -q 'Non-2xx' <<<"$out"; then
    echo "$out" >&2
    echo "commentary_server: error replies under load" >&2
    exit 1
  fi
  local rps p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {
    v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v);
    if (unit == "us") v /= 1000; else if (unit == "s") v *= 1000; else if (unit == "m") v *= 60000;
    printf "%.3f", v }' <<<"$out")
  echo "$rps $p99"
}

# A short warm-up of each, then the measured runs.
wrk -t 2 -c 8 -d 1s -s "$tmp/down.lua" "$url" >/dev/null
wrk -t 2 -c 8 -d 1s "http://127.0.0.1:$nport/reply.xml" >/dev/null
read -r server_rps server_p99 < <(measure -s "$tmp/down.lua" "$url")
read -r nginx_rps nginx_p99 < <(measure "http://127.0.0.1:$nport/reply.xml")

echo "reply of $size bytes (20 comments); $threads threads, $connections connections, $duration"
printf '%-28s %12s %10s\n' "" "requests/s" "p99 ms"
printf '%-28s %12.0f %10.3f\n' "commentary server (down)" "$server_rps" "$server_p99"
printf '%-28s %12.0f %10.3f\n' "nginx (static file)" "$nginx_rps" "$nginx_p99"
ratio=$(awk -v a="$server_rps" -v b="$nginx_rps" 'BEGIN { printf "%.2f", a / b }')
echo "ratio to nginx: $ratio (goal >= 0.50), p99 goal < 20 ms"
if awk -v r="$ratio" -v p="$server_p99" 'BEGIN { exit !(r >= 0.5 && p < 20) }'; then
  echo "commentary_server: goal met"
else
  echo "commentary_server: goal missed"
  exit 1
fi
