#!/usr/bin/env bash
# A long paper on the installed client: 2,000 single-choice problems answered one after the
# other with real keys (A, then Right), for as many as a time budget allows (all of them when
# the client is fast enough), then handed in. Every 25th question is read for a moment first,
# long enough for the client to have the next question's page loaded ahead. The memory of the client and its page processes
# may grow only a little between question 200 and the last, and the log holds every question
# once, in order, and no failure beyond the lines about the sections this paper lacks.
#   soak_exam.sh BUILD SOURCE
set -u
. "$(dirname "$0")/lib/e2e_start.sh"
shots=$build/screenshots/soak
rm -f "$shots"/*.png
questions=${SOAK_QUESTIONS:-2000}
# Seconds for answering; the test as a whole stays within about three minutes.
budget=${SOAK_BUDGET:-140}
# Growth allowed between question 200 and the last, client and page processes together.
growth_limit_kb=$((50 * 1024))

tw_install
rm -rf "$dir/paper"/*
python3 - "$dir/paper/soak.xml" "$questions" <<'PY'
import sys
path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Root major="长卷压力测试" time="120">\n<SingAsk>\n')
    for n in range(1, count + 1):
        f.write(f'<Problem text="第{n}道：下列说法中正确的是（ ）。"><Ask qid="soak-{n}">'
                f'<Option text="选项甲{n}" isright="1"/><Option text="选项乙{n}"/>'
                f'<Option text="选项丙{n}"/><Option text="选项丁{n}"/></Ask></Problem>\n')
    f.write('</SingAsk>\n</Root>\n')
PY
tw_start_client

# Login by keys only: the name field has the focus, the one paper is preselected.
sleep 1
xdotool type --delay 40 demo
tw_key Tab
xdotool type --delay 40 demo123
tw_key Return
tw_wait_log "334:FS_HTML_START:" 1 30
tw_confirm_to_first_question
tw_wait_log "m_nCurDoCount=1 "
start=$SECONDS
READ_EVERY=${SOAK_READ_EVERY:-25} RSS_EVERY=10 python3 "$lib/answer_questions.py" "$dir/res/log.txt" "$client" "$questions" "$budget" 1 200 "$questions" \
  >"$work/figures.txt" || fail "answering the questions"
tw_alive
took=$((SECONDS - start))
read -r _ answered <<<"$(grep '^answered ' "$work/figures.txt")"
read -r _ median p95 slowest <<<"$(grep '^latency ' "$work/figures.txt")"
read -r _ read_median read_p95 read_slowest <<<"$(grep '^latency_read ' "$work/figures.txt")"
read -r _ _ client_1 pages_1 <<<"$(grep '^rss 1 ' "$work/figures.txt")"
read -r _ _ client_200 pages_200 <<<"$(grep '^rss 200 ' "$work/figures.txt")"
read -r _ last client_end pages_end <<<"$(grep '^rss ' "$work/figures.txt" | tail -1)"
[ -n "${client_200:-}" ] || fail "only $answered questions answered in $budget s; the memory check needs 400"
[ "$answered" -ge 400 ] || fail "only $answered questions answered in $budget s; the memory check needs 400"
# The growth compares the median of ten readings from question 200 on with the median of the
# last ten: a page process's memory swings by some tens of megabytes from one moment to the
# next (the collector's and the allocator's timing), while a leak keeps growing.
median_kb() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
start_kb=$(awk '$1 == "rss" && $2 >= 200 {print $3 + $4}' "$work/figures.txt" | head -10 | median_kb)
end_kb=$(awk '$1 == "rss" && $2 >= 200 {print $3 + $4}' "$work/figures.txt" | tail -10 | median_kb)
growth=$((end_kb - start_kb))
mb() { echo "$(($1 / 1024))"; }
echo "figures: $answered questions in $took s, Right to the next question median $median ms," \
  "95th $p95 ms, slowest $slowest ms; after a question read for a moment: median" \
  "${read_median:-?} ms, 95th ${read_p95:-?} ms, slowest ${read_slowest:-?} ms"
echo "figures: RSS client + pages at question 1: $(mb "$client_1") + $(mb "$pages_1") MB," \
  "at 200: $(mb "$client_200") + $(mb "$pages_200") MB, at $last: $(mb "$client_end") + $(mb "$pages_end") MB;" \
  "growth 200..$last (medians of ten readings): $(mb "$growth") MB (limit $(mb "$growth_limit_kb") MB)"
[ "$growth" -lt "$growth_limit_kb" ] || fail "memory grew by $(mb "$growth") MB between question 200 and $last"
ok "$answered questions answered by keys; memory growth after question 200 within the limit"

if [ "$answered" -lt "$questions" ]; then
  echo "NOTE: the time budget of $budget s ended the run at question $last of $questions"
  # Hand-in from the question on screen (not answered: nothing is committed).
  tw_key 4
  tw_wait_windows 2
  sleep 0.5
  tw_key y
else
  tw_confirm_missing_sections
fi
tw_wait_log "386:FS_HTML_END:"
sleep 1
tw_shot finish
ok "hand-in to the finish page"

tw_log >"$work/log.txt"
grep -oE 'm_nCurDoCount=[0-9]+' "$work/log.txt" | cut -d= -f2 >"$work/numbers.txt"
seq "$last" | cmp -s - "$work/numbers.txt" || fail "question numbers are not 1..$last, each once"
grep -inE 'exception|error' "$work/log.txt" && fail "failure lines in the log"
grep -F 'page process ended' "$work/log.txt" && fail "the page process ended during the soak"
# A missing section is looked up once a second for the progress display, and logged each time.
others=$(grep -F '没有找到节点' "$work/log.txt" | grep -vE '没有找到节点/Root/(MulAsk|ShareSingAsk|SelectMulAsk)')
[ -z "$others" ] || fail "node lookups failed beyond the missing sections: $others"
if [ "$answered" -eq "$questions" ]; then
  for line in "没有多选题" "没有共用题干单选题" "没有选做题"; do
    grep -qF "$line" "$work/log.txt" || fail "log lacks '$line'"
  done
fi
ok "log: every question once and in order, no failure beyond the missing sections"

kill "$client"
wait "$client" 2>/dev/null
client=
echo "$passed passed, 0 failed"
