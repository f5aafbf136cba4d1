#!/usr/bin/env bash
# Memory during an exam: the installed client logged in by keys and 60 single-choice
# questions answered (A, Right), then the resident (RSS) and proportional (PSS) memory of
# each of its processes read from /proc: the client, its page processes, its network
# process. Beside it, in the same run, the bare WebKit window of the client's browser context
# (bench/bare_login_window) showing the same question page. Rounds alternate the two; min
# and median over the rounds.
#   bench/memory_exam.sh BUILD [ROUNDS]
set -u
build=$(cd "${1:-build}" && pwd)
rounds=${2:-3}
source=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${TW_E2E_DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "memory_exam: no Xvfb; skipped"; exit 0; }
  TW_E2E_DISPLAY=1 exec "$source/scripts/with-xvfb" bash "$0" "$build" "$rounds"
fi
bare=$build/bench/bare_login_window
for p in "$build/src/tarnwell" "$bare"; do
  [ -x "$p" ] || { echo "memory_exam: $(basename "$p") not built; skipped"; exit 0; }
done
. "$source/tests/real/lib/common.sh"
questions=60

tw_install
rm -rf "$dir/paper"/*
python3 - "$dir/paper/memory.xml" <<'PY'
import sys
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Root major="内存测试" time="120">\n<SingAsk>\n')
    for n in range(1, 201):
        f.write(f'<Problem text="第{n}道：下列说法中正确的是（ ）。"><Ask qid="m-{n}">'
                f'<Option text="选项甲{n}" isright="1"/><Option text="选项乙{n}"/>'
                f'<Option text="选项丙{n}"/><Option text="选项丁{n}"/></Ask></Problem>\n')
    f.write('</SingAsk>\n</Root>\n')
PY

# memory PID: "CLIENT_RSS CLIENT_PSS PAGES_RSS PAGES_PSS NETWORK_RSS NETWORK_PSS" in kB, over
# the process and every process below it.
memory() {
  python3 - "$1" <<'PY'
import os, sys
root = int(sys.argv[1])
parent, command = {}, {}
for entry in os.listdir("/proc"):
    if not entry.isdigit():
        continue
    try:
        with open(f"/proc/{entry}/stat") as f:
            parent[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        with open(f"/proc/{entry}/cmdline", "rb") as f:
            command[int(entry)] = f.read()
    except OSError:
        pass
def below(pid):
    while pid in parent:
        if pid == root:
            return True
        pid = parent[pid]
    return False
sums = {"client": [0, 0], "pages": [0, 0], "network": [0, 0]}
for pid in parent:
    if not below(pid):
        continue
    kind = ("pages" if b"WebKitWebProcess" in command[pid] else
            "network" if b"WebKitNetworkProcess" in command[pid] else "client")
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Rss:"):
                    sums[kind][0] += int(line.split()[1])
                elif line.startswith("Pss:"):
                    sums[kind][1] += int(line.split()[1])
    except OSError:
        pass
print(*(v for k in ("client", "pages", "network") for v in sums[k]))
PY
}

client_round() {
  tw_start_client
  sleep 1
  xdotool type --delay 40 demo
  tw_key Tab
  xdotool type --delay 40 demo123
  tw_key Return
  tw_wait_log "334:FS_HTML_START:" 1 30
  tw_confirm_to_first_question
  tw_wait_log "m_nCurDoCount=1 "
  python3 "$lib/answer_questions.py" "$dir/res/log.txt" "$client" "$questions" 120 >/dev/null ||
    fail "answering the questions"
  sleep 1
  memory "$client" >>"$work/memory.client"
  kill "$client"
  wait "$client" 2>/dev/null
  client=
}

bare_round() {
  "$bare" "$dir" choose_danxuan.html >/dev/null 2>&1 &
  local pid=$!
  timeout 30 xdotool search --sync --onlyvisible --name '^Tarnwell$' >/dev/null 2>&1 ||
    fail "no bare window"
  sleep 2
  memory "$pid" >>"$work/memory.bare"
  kill "$pid"
  wait "$pid" 2>/dev/null
}

for r in $(seq "$rounds"); do
  if [ $((r % 2)) = 1 ]; then client_round; bare_round; else bare_round; client_round; fi
done

# column FILE N: "min median" in MB of column N
column() {
  cut -d' ' -f"$2" "$1" | sort -n |
    awk '{a[NR]=$1} END {printf "%.0f/%.0f", a[1] / 1024, a[int((NR+1)/2)] / 1024}'
}
# total FILE FIRST: the sum of columns FIRST, FIRST+2, FIRST+4 (RSS or PSS of all processes)
total() {
  awk -v f="$2" '{print $f + $(f+2) + $(f+4)}' "$1" | sort -n |
    awk '{a[NR]=$1} END {printf "%.0f/%.0f", a[1] / 1024, a[int((NR+1)/2)] / 1024}'
}
for kind in client bare; do
  f=$work/memory.$kind
  label=$([ "$kind" = client ] && echo "client after $questions questions" || echo "bare window showing the question page")
  echo "memory, $label (MB min/median over $rounds rounds): RSS" \
    "process $(column "$f" 1), pages $(column "$f" 3), network $(column "$f" 5), all $(total "$f" 1);" \
    "PSS process $(column "$f" 2), pages $(column "$f" 4), network $(column "$f" 6), all $(total "$f" 2)"
done
