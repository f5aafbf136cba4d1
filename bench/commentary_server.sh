#!/usr/bin/env bash
# The commentary server under wrk on loopback, side by side with nginx serving a static file
# of the same size as each reply, all in one run:
#   - "down" rotating over many questions (so that no list cache can answer it), with 20 and
#     with 1,000 comments each; "down" of one hot question (20 comments); "down" of one
#     question with 100,000 comments (1,000 listed);
#   - "up" of new comments at 4, 16 and 64 connections;
# for SQLite with one instance, and PostgreSQL (a server of the benchmark's own) with one
# instance, and with one, two and four instances behind nginx.
# Goals (scaling ones need at least 4 cores): uncached "down" of 20 comments >= 0.5x nginx
# with one instance on either store and p99 < 20 ms at 64 connections; "up" p99 < 20 ms at
# 64 connections on SQLite (durable commits); PostgreSQL "down" through nginx with two
# instances >= 1.5x one instance.
# Thread budget (nothing is pinned to processors; the counts are printed at the start):
#   wrk: BENCH_THREADS threads (4);
#   each server instance: BENCH_SERVER_THREADS worker threads (default: the server's own
#   default, one per processor, 4 to 64), plus its writer;
#   nginx serving the static files: as many workers as one instance has threads, so that each
#   pairing gives both the same number;
#   nginx balancing: BENCH_SERVER_THREADS x 2 workers, so that the balancer in front of two
#   instances is not what limits them; PostgreSQL: one backend per pooled connection.
# Usage: bench/commentary_server.sh [BUILD_DIR]. BENCH_DURATION (5s), BENCH_STORES
# ("sqlite postgresql") tune it too. Skips, with exit 0, when
# wrk, nginx or curl is missing; PostgreSQL is skipped (said so) when it is not installed.
set -euo pipefail

build=${1:-build}
threads=${BENCH_THREADS:-4}
cores=$(nproc)
server_threads=${BENCH_SERVER_THREADS:-$((cores < 4 ? 4 : (cores > 64 ? 64 : cores)))}
lb_workers=$((server_threads * 2))
duration=${BENCH_DURATION:-5s}
stores=${BENCH_STORES:-"sqlite postgresql"}
rotate20=10000    # questions of 20 comments
rotate1000=4500   # questions of 1,000 comments: more than the SQLite list cache holds (4,096)

skip() { echo "commentary_server: skipped: $*"; exit 0; }
command -v wrk >/dev/null 2>&1 || skip "wrk is not installed"
nginx=$(command -v nginx 2>/dev/null || true)
[ -z "$nginx" ] && [ -x /usr/sbin/nginx ] && nginx=/usr/sbin/nginx
[ -n "$nginx" ] || skip "nginx is not installed"
command -v curl >/dev/null 2>&1 || skip "curl is not installed"
command -v python3 >/dev/null 2>&1 || skip "python3 is not installed"
command -v sqlite3 >/dev/null 2>&1 || skip "sqlite3 is not installed"
server="$build/server/tarnwell-commentary-server"
[ -x "$server" ] || skip "$server is not built"
server=$(cd "$(dirname "$server")" && pwd)/$(basename "$server")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/commentary-bench-XXXXXX")
chmod 755 "$tmp"
pids=()
pg_bin=
pg_data=
as_pg=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ -n "$pg_data" ] && [ -f "$pg_data/postmaster.pid" ]; then
    "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_for() {  # wait_for URL-or-command, up to 10 s
  for _ in $(seq 200); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  return 1
}
user_line=
[ "$(id -u)" -eq 0 ] && user_line="user $(id -un) $(id -gn);"
nginx_http_head() {  # the temp paths nginx wants, under $1
  cat <<CONF
  access_log off;
  client_body_temp_path $1/body;
  proxy_temp_path $1/proxy;
  fastcgi_temp_path $1/fastcgi;
  uwsgi_temp_path $1/uwsgi;
  scgi_temp_path $1/scgi;
CONF
}
start_nginx() {  # start_nginx DIR WORKERS CONFIG-BODY -> sets nginx_port
  local dir=$1 workers=$2
  shift
  mkdir -p "$dir"
  nginx_port=$(free_port)
  {
    echo "$user_line"
    echo "worker_processes $workers; daemon off; pid $dir/nginx.pid; error_log $dir/error.log;"
    echo "events { worker_connections 4096; }"
    echo "http {"
    nginx_http_head "$dir"
    echo "$2" | sed "s/@PORT@/$nginx_port/"
    echo "}"
  } >"$dir/nginx.conf"
  "$nginx" -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf" &
  pids+=($!)
  wait_for curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" ||
    { cat "$dir/error.log"; echo "commentary_server: nginx did not start"; exit 1; }
}
start_server() {  # start_server DATABASE LOG [ARGS...] -> sets server_port
  local db=$1 log=$2
  shift 2
  "$server" --listen 127.0.0.1:0 --database "$db" --threads "$server_threads" "$@" 2>"$log" &
  pids+=($!)
  server_port=
  for _ in $(seq 600); do
    server_port=$(sed -n 's|^listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$log")
    [ -n "$server_port" ] && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  cat "$log"; echo "commentary_server: the server did not start"; exit 1
}
stop_servers() {  # everything started since index $1
  local keep=$1 i
  for ((i = keep; i < ${#pids[@]}; i++)); do kill -TERM "${pids[$i]}" 2>/dev/null || true; done
  for ((i = keep; i < ${#pids[@]}; i++)); do wait "${pids[$i]}" 2>/dev/null || true; done
  pids=("${pids[@]:0:$keep}")
}

# --- wrk scripts
down_body() { printf '<?xml version="1.0" encoding="UTF-8"?><Result qid="%s" method="down" un="bench"/>' "$1"; }
cat >"$tmp/rotate.lua" <<'LUA'
-- Each thread walks the questions from its own offset, so a question comes round again only
-- after every other thread has asked for many others: no list cache can hold them all.
local prefix, count, n = "q20-", 10000, 0
local threads = {}
function setup(thread)
  thread:set("id", #threads)
  table.insert(threads, thread)
end
function init(args)
  prefix = args[1] or prefix
  count = tonumber(args[2] or count)
  n = ((id or 0) * 2477) % count
end
request = function()
  n = (n + 1) % count
  return wrk.format("POST", nil, {["Content-Type"] = "text/xml; charset=utf-8"},
    '<?xml version="1.0" encoding="UTF-8"?><Result qid="' .. prefix .. n .. '" method="down" un="bench"/>')
end
LUA
cat >"$tmp/up.lua" <<'LUA'
local threads, n = {}, 0
function setup(thread)
  thread:set("id", #threads)
  table.insert(threads, thread)
end
request = function()
  n = n + 1
  return wrk.format("POST", nil, {["Content-Type"] = "text/xml; charset=utf-8"},
    '<?xml version="1.0" encoding="UTF-8"?><Result qid="up-' .. (n % 10000) ..
    '" method="up" un="考生' .. (id or 0) .. '" note="第' .. n .. '条评论：这道题考查的是二次函数的顶点坐标，选项C的推导更简洁。"/>')
end
LUA
fixed_lua() {  # fixed_lua FILE BODY
  printf 'wrk.method = "POST"\nwrk.body = [[%s]]\nwrk.headers["Content-Type"] = "text/xml; charset=utf-8"\n' "$2" >"$1"
}

# measure CONNECTIONS ARGS... -> "rps p99ms"
measure() {
  local connections=$1 out rps p99
  shift
  out=$(wrk -t "$threads" -c "$connections" -d "$duration" --timeout 10s --latency "$@")
  if grep -q 'Non-2xx' <<<"$out"; then
    echo "$out" >&2
    echo "commentary_server: error replies under load" >&2
    exit 1
  fi
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {
    v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v);
    if (unit == "us") v /= 1000; else if (unit == "s") v *= 1000; else if (unit == "m") v *= 60000;
    printf "%.2f", v }' <<<"$out")
  echo "$rps $p99"
}
declare -A result
row() {  # row KEY LABEL CONNECTIONS ARGS...
  local key=$1 label=$2 c=$3 rps p99
  shift 3
  read -r rps p99 < <(measure "$c" "$@")
  result[$key]=$rps
  result[$key.p99]=$p99
  printf '  %-46s %5s conn %10.0f req/s  p99 %8.2f ms\n' "$label" "$c" "$rps" "$p99"
}

# --- seeding: the same comments in either store
note="这道题考查的是二次函数的顶点坐标，选项C的推导更简洁，也可以用配方法验证。"
seed_sql() {  # seed_sql PREFIX QUESTIONS PER-QUESTION  (portable SQL for both stores)
  echo "INSERT INTO comments (qid, username, text, created)"
  echo "SELECT '$1' || (n / $3), '考生' || (n % 97), '第' || (n % $3) || '条：$note', 1767225600 + n"
}
seed_sqlite() {
  local db=$1 log=$tmp/seed.log
  start_server "$db" "$log"; stop_servers "$base"
  {
    echo "PRAGMA journal_mode=WAL; BEGIN;"
    for spec in "q20- $rotate20 20" "q1000- $rotate1000 1000" "big- 1 100000" "hot- 1 20"; do
      read -r p q k <<<"$spec"
      echo "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n + 1 < $((q * k)))"
      seed_sql "$p" "$q" "$k" | sed 's/$/ /' | tr -d '\n'
      echo " FROM s;"
    done
    echo "COMMIT;"
  } | sqlite3 "$db" >/dev/null
}
seed_pg() {
  local sql=
  for spec in "q20- $rotate20 20" "q1000- $rotate1000 1000" "big- 1 100000" "hot- 1 20"; do
    read -r p q k <<<"$spec"
    sql+="$(seed_sql "$p" "$q" "$k") FROM generate_series(0, $((q * k - 1))) AS n; "
  done
  pg_psql -d commentary -c "$sql" -c "VACUUM ANALYZE comments" >/dev/null
}

# --- one store's runs: NAME DATABASE
base=${#pids[@]}
run_store() {
  local name=$1 db=$2 key
  echo
  echo "== $name, one instance"
  start_server "$db" "$tmp/$name.log"
  local url="http://127.0.0.1:$server_port/commentary"
  fixed_lua "$tmp/hot.lua" "$(down_body hot-0)"
  fixed_lua "$tmp/big.lua" "$(down_body big-0)"
  wrk -t 2 -c 8 -d 1s -s "$tmp/rotate.lua" "$url" -- q20- "$rotate20" >/dev/null
  row "$name.down20" "down, 20 comments, rotating over $rotate20 questions" 64 -s "$tmp/rotate.lua" "$url" -- q20- "$rotate20"
  static_row "$name.down20.nginx" q20-0.xml "static file of the same size"
  row "$name.down1000" "down, 1,000 comments, rotating over $rotate1000" 64 -s "$tmp/rotate.lua" "$url" -- q1000- "$rotate1000"
  static_row "$name.down1000.nginx" q1000-0.xml "static file of the same size"
  row "$name.hot" "down, one hot question of 20 comments" 64 -s "$tmp/hot.lua" "$url"
  row "$name.big" "down, one question of 100,000 (1,000 listed)" 64 -s "$tmp/big.lua" "$url"
  for c in 4 16 64; do
    row "$name.up$c" "up, new comments" "$c" -s "$tmp/up.lua" "$url"
  done
  stop_servers "$base"
}

# --- PostgreSQL of our own
pg_psql() { "${as_pg[@]}" "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$tmp/pgsock" -p "$pg_port" -U postgres "$@"; }
start_pg() {
  for d in /usr/lib/postgresql/15/bin /usr/lib/postgresql/16/bin /usr/lib/postgresql/17/bin; do
    [ -x "$d/initdb" ] && pg_bin=$d && break
  done
  [ -n "$pg_bin" ] || return 1
  [ "$(id -u)" -eq 0 ] && as_pg=(runuser -u postgres --)
  pg_data=$tmp/pgdata
  mkdir -p "$tmp/pgsock"
  [ "$(id -u)" -eq 0 ] && chown postgres "$tmp" "$tmp/pgsock"
  "${as_pg[@]}" "$pg_bin/initdb" -D "$pg_data" -U postgres -E UTF8 --no-locale --auth=trust --no-sync >"$tmp/initdb.log" 2>&1
  pg_port=$(free_port)
  "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_data" -l "$tmp/pg.log" -w -o \
    "-p $pg_port -k $tmp/pgsock -c listen_addresses=127.0.0.1 -c max_connections=100 -c shared_buffers=256MB" \
    start >/dev/null
  pg_psql -d postgres -c "CREATE ROLE tarnwell LOGIN" -c "CREATE DATABASE commentary OWNER tarnwell" >/dev/null
}

echo "commentary_server: $cores cores, $duration per run; wrk $threads threads, each server" \
  "instance $server_threads worker threads, static nginx $server_threads workers," \
  "balancing nginx $lb_workers workers; nothing pinned"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# The static files: the replies themselves, from a small SQLite database seeded the same way.
make_static_files() {
  local db=$tmp/files.sqlite3 note_sql
  start_server "$db" "$tmp/files.log"; stop_servers "$base"
  {
    echo "BEGIN;"
    for spec in "q20- 1 20" "q1000- 1 1000"; do
      read -r p q k <<<"$spec"
      echo "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n + 1 < $((q * k)))"
      seed_sql "$p" "$q" "$k" | sed 's/$/ /' | tr -d '\n'
      echo " FROM s;"
    done
    echo "COMMIT;"
  } | sqlite3 "$db" >/dev/null
  start_server "$db" "$tmp/files.log"
  local url="http://127.0.0.1:$server_port/commentary"
  mkdir -p "$tmp/www"
  for q in q20-0 q1000-0; do
    curl -sS -X POST -H 'Content-Type: text/xml; charset=utf-8' --data-binary "$(down_body "$q")" "$url" >"$tmp/www/$q.xml"
  done
  curl -sS -X POST -H 'Content-Type: text/xml; charset=utf-8' --data-binary \
    '<?xml version="1.0" encoding="UTF-8"?><Result qid="x" method="up" un="u" note="n"/>' "$url" >"$tmp/www/up.xml"
  stop_servers "$base"
  for f in q20-0 q1000-0 up; do
    printf '  static file %-8s %8s bytes\n' "$f" "$(stat -c %s "$tmp/www/$f.xml")"
  done
}
make_static_files
start_nginx "$tmp/static" "$server_threads" "default_type text/xml; server { listen 127.0.0.1:@PORT@; location / { root $tmp/www; } }"
static_port=$nginx_port
base=${#pids[@]}  # nginx for the static files stays up to the end
static_row() {  # static_row KEY FILE LABEL
  row "$1" "  nginx: $3" 64 "http://127.0.0.1:$static_port/$2"
}
for store in $stores; do
  case $store in
    sqlite)
      echo "seeding SQLite ($((rotate20 * 20 + rotate1000 * 1000 + 100020)) comments)..."
      seed_sqlite "$tmp/bench.sqlite3"
      run_store sqlite "$tmp/bench.sqlite3"
      ;;
    postgresql)
      if ! start_pg; then echo "commentary_server: PostgreSQL is not installed: its runs are skipped"; continue; fi
      uri="postgresql://tarnwell@127.0.0.1:$pg_port/commentary"
      start_server "$uri" "$tmp/schema.log"; stop_servers "$base"
      echo "seeding PostgreSQL..."
      seed_pg
      run_store postgresql "$uri"
      for n in 1 2 4; do
        echo
        echo "== postgresql, $n instance(s) behind nginx"
        upstream=
        for ((i = 0; i < n; i++)); do
          # nginx is the one peer: it names the client, and the per-address limit is the client's
          start_server "$uri" "$tmp/pg$n-$i.log" --trust-proxy 127.0.0.1/32
          upstream+="server 127.0.0.1:$server_port; "
        done
        start_nginx "$tmp/lb$n" "$lb_workers" "upstream commentary { $upstream keepalive 64; }
          server { listen 127.0.0.1:@PORT@; location / { return 404; }
            location = /commentary { proxy_pass http://commentary; proxy_http_version 1.1;
              proxy_set_header Connection \"\"; proxy_set_header X-Forwarded-For \$remote_addr; } }"
        url="http://127.0.0.1:$nginx_port/commentary"
        wrk -t 2 -c 8 -d 1s -s "$tmp/rotate.lua" "$url" -- q20- "$rotate20" >/dev/null
        row "lb$n.down20" "down, 20 comments, rotating" 64 -s "$tmp/rotate.lua" "$url" -- q20- "$rotate20"
        static_row "lb$n.down20.nginx" q20-0.xml "static file of the same size"
        row "lb$n.up64" "up, new comments" 64 -s "$tmp/up.lua" "$url"
        stop_servers "$base"
      done
      ;;
  esac
done

# --- nginx beside it: each "down" figure is paired with nginx serving a static file of the
# same size measured right after it, so both meet the same load on a shared machine
echo
echo "== nginx, static files of the same sizes (each measured right after the row it pairs with)"
row nginx.up "static reply of an up" 64 "http://127.0.0.1:$static_port/up.xml"

# --- goals
echo
echo "== goals"
missed=0
goal() {  # goal TEXT CONDITION(awk) 
  if awk "BEGIN { exit !($2) }"; then echo "  met:    $1"; else echo "  missed: $1"; missed=1; fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for store in $stores; do
  [ -n "${result[$store.down20]:-}" ] || continue
  r=$(ratio "${result[$store.down20]}" "${result[$store.down20.nginx]}")
  goal "$store uncached down of 20 comments at ${r}x nginx (>= 0.5x)" "$r >= 0.5"
  goal "$store uncached down of 20 comments p99 ${result[$store.down20.p99]} ms at 64 connections (< 20)" \
    "${result[$store.down20.p99]} < 20"
  r1000=$(ratio "${result[$store.down1000]}" "${result[$store.down1000.nginx]}")
  echo "  $store uncached down of 1,000 comments at ${r1000}x nginx"
  echo "  $store down growth (req/s): 20 comments ${result[$store.down20]}, 1,000 ${result[$store.down1000]}, 100,000 (1,000 listed) ${result[$store.big]}"
done
if [ -n "${result[sqlite.up64]:-}" ]; then
  goal "sqlite up p99 ${result[sqlite.up64.p99]} ms at 64 connections, durable commits (< 20)" \
    "${result[sqlite.up64.p99]} < 20"
fi
if [ -n "${result[lb2.down20]:-}" ]; then
  r=$(ratio "${result[lb2.down20]}" "${result[lb1.down20]}")
  echo "  (this machine has $(nproc) cores; the scaling goal is set for 4 or more)"
  goal "postgresql down through nginx, two instances at ${r}x one (>= 1.5x)" "$r >= 1.5"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $missed
