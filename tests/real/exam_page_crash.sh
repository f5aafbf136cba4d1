#!/usr/bin/env bash
# The page process of the installed client killed in the middle of an exam: the view shows
# the same page again, filled from the paper, with the marks of the question on screen and
# the pictures' viewed state kept, and the candidate goes on to a review that lists every
# answer. Real key presses and clicks; the pages read through the accessibility bus.
#   exam_page_crash.sh BUILD SOURCE
set -u
. "$(dirname "$0")/lib/e2e_start.sh"
shots=$build/screenshots/exam
rm -f "$shots"/crash-*.png
kills=0

# tw_kill_pages: ends every page process of the client at once, as a crash would. The
# loss is counted from the log lines before the kill: a page process that crashed by itself
# earlier (the browser's own fault) has its own line.
tw_kill_pages() {
  local pids
  pids=$(tw_web_processes)
  [ -n "$pids" ] || fail "the client has no page process"
  losses_before=$(tw_log_count "page process ended")
  # shellcheck disable=SC2086
  kill -KILL $pids
  old_pages=$pids
  kills=$((kills + 1))
  tw_wait_log "page process ended" $((losses_before + 1))
}

# one_loss_logged: once the page is back, the loss has exactly one log line.
one_loss_logged() {
  local n
  n=$(tw_log_count "page process ended")
  [ "$n" -eq $((losses_before + 1)) ] || fail "one page loss logged $((n - losses_before)) times"
}

new_page_process() {
  local pid
  for pid in $(tw_web_processes); do
    grep -qx "$pid" <<<"$old_pages" || return 0
  done
  return 1
}

tw_install
tw_start_a11y
tw_start_client a11y
tw_wait_page "考生登录" ButtonOK
tw_click InputName
xdotool type --delay 40 demo
tw_click InputPass
xdotool type --delay 40 demo123
tw_key Return
tw_wait_log "334:FS_HTML_START:"
tw_wait_page "登录确认" ButtonOK
tw_key y
tw_wait_log "337:FS_HTML_SEAT:"
tw_key y
tw_wait_log "340:FS_HTML_INFO:"
tw_key y
tw_wait_log "348:FS_HTML_NOTIFY:"
tw_wait_page "考生须知" ButtonOK
tw_key y
tw_wait_windows 2
tw_key y
tw_wait_windows 1
tw_wait_log "m_nCurDoCount=1 "
tw_wait_page "第一部分 · 单项选择题" radio3
tw_key a Right
tw_wait_log "m_nCurDoCount=2 "
tw_wait_question "第一部分 · 单项选择题" radio3 "下列各项中，属于流动资产的是"
tw_key b
tw_expect_checked "0 1 0 0" radio0 radio1 radio2 radio3

# --- 1. on a question whose mark is not yet saved in the paper.
tw_kill_pages
tw_wait_log "m_nCurDoCount=2 " 2
tw_until 20 "no new page process" new_page_process
tw_wait_page "第一部分 · 单项选择题" radio3
tw_expect_text "下列各项中，属于流动资产的是"
tw_expect_checked "0 1 0 0" radio0 radio1 radio2 radio3
one_loss_logged
tw_shot crash-01-question-back
[ "$(tw_log_count 'm_nCurDoCount=3 ')" -eq 0 ] || fail "the flow moved on by itself"
tw_key Right
tw_wait_log "m_nCurDoCount=3 "
ok "question page shown again with its unsaved mark; the next question follows"

# --- 2. after the pictures were viewed: no need to view them again.
tw_wait_question "第一部分 · 单项选择题" radio2 "请先查看图像"
tw_key 1
tw_wait_windows 2
tw_wait_page "查看图像" ButtonOK
tw_key y
tw_wait_windows 1
tw_key a
tw_expect_checked "1 0 0" radio0 radio1 radio2
tw_kill_pages
tw_wait_log "m_nCurDoCount=3 " 2
tw_until 20 "no new page process" new_page_process
tw_wait_page "第一部分 · 单项选择题" radio2
tw_expect_checked "1 0 0" radio0 radio1 radio2
one_loss_logged
tw_key Right
tw_wait_windows 2
tw_wait_page "多项选择题" ButtonOK
tw_shot crash-02-pictures-kept
tw_key y
tw_wait_windows 1
ok "the pictures stay viewed: the question is left without viewing them again"

# --- 3. under a modal dialog (help): the dialog still answers its keys, the view comes back.
tw_wait_log "m_nCurDoCount=4 "
tw_wait_page "第二部分 · 多项选择题" checkbox3
tw_key a b
tw_expect_checked "1 1 0 0" checkbox0 checkbox1 checkbox2 checkbox3
tw_key 3
tw_wait_windows 2
tw_wait_page "帮助" ButtonOK
tw_kill_pages
tw_until 20 "no new page process" new_page_process
tw_shot crash-03-under-help
tw_key y
tw_wait_windows 1
tw_wait_page "第二部分 · 多项选择题" checkbox3
tw_expect_checked "1 1 0 0" checkbox0 checkbox1 checkbox2 checkbox3
one_loss_logged
ok "page process lost under the help dialog: the dialog closes with Y, the question is back"

# --- 4. hand-in commits the question on screen; the review lists every answer.
tw_key 4
tw_wait_windows 2
tw_wait_page "确认交卷" ButtonOK
tw_key y
tw_wait_windows 1
tw_wait_log "386:FS_HTML_END:"
tw_wait_page "考试结束" ButtonOK
tw_click ButtonOK
tw_wait_page "答题结果" viewCommentary
review_rows() { [ "$(page review | wc -l)" -eq "$1" ]; }
tw_until 10 "the review has $(page review | wc -l) questions, expected 8" review_rows 8
want="A B A AB - - - - "
chosen=$(page review | awk '{printf "%s ", $3}')
[ "$chosen" = "$want" ] || fail "review shows chosen '$chosen', expected '$want'"
tw_review >"$work/review.txt"
verdicts=$(awk '$1 != "unseen" {printf "%s ", $1}' "$work/review.txt")
case "$verdicts" in "ok ok ok "*) ;; *) fail "verdicts of the first questions '$verdicts'" ;; esac
tw_shot crash-04-review
ok "the review lists every answer given around the losses: $chosen"

# --- 5. on the result page: the review comes back whole.
tw_kill_pages
tw_until 20 "no new page process" new_page_process
tw_wait_page "答题结果" viewCommentary
tw_until 10 "the review came back with $(page review | wc -l) questions" review_rows 8
chosen=$(page review | awk '{printf "%s ", $3}')
[ "$chosen" = "$want" ] || fail "review shown again with chosen '$chosen', expected '$want'"
one_loss_logged
tw_shot crash-05-review-back
ok "result page shown again with the same review"

tw_log >"$work/log.txt"
losses=$(grep -cF 'page process ended' "$work/log.txt")
[ "$losses" -ge "$kills" ] || fail "page losses logged $losses times, killed $kills"
# More lines than kills: a page process crashed by itself, and its page came back too.
[ "$losses" -eq "$kills" ] || echo "note: $((losses - kills)) page loss(es) not caused by this test"
grep -inE 'exception' "$work/log.txt" && fail "exception lines in the log"
[ "$(grep -cF '386:FS_HTML_END:' "$work/log.txt")" -eq 1 ] || fail "the finish state was entered again"
ok "log: one line per page loss, no exception"

kill "$client"
wait "$client" 2>/dev/null
client=
echo "$passed passed, 0 failed"
