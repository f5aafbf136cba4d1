#!/usr/bin/env bash
# A whole exam on the installed client, driven the way a candidate drives it: real key
# presses and pointer clicks on the demo paper (all four sections, pictures), against a real
# commentary server on 127.0.0.1. What the candidate sees is read from outside through the
# accessibility bus; each page is kept as a screenshot in BUILD/screenshots/exam/.
#   exam_flow.sh BUILD SOURCE
set -u
. "$(dirname "$0")/lib/e2e_start.sh"
shots=$build/screenshots/exam
rm -f "$shots"/flow-*.png

tw_install
tw_start_server
tw_post_comment demo-s1 "王老师" "这道题考查会计年度的起止日期。"
tw_post_comment demo-s1 "李同学" "我第一次做错了，看了解析才明白。"
for n in $(seq 21); do tw_post_comment demo-s2 "考生$n" "第${n}条评论"; done
tw_start_a11y
tw_start_client a11y

# --- login: a refused password first, then the right one; the first paper is preselected.
tw_wait_page "考生登录" ButtonOK
tw_expect_checked "1 0" radio0 radio1
tw_shot flow-01-login
tw_click InputName
xdotool type --delay 40 demo
tw_click InputPass
xdotool type --delay 40 wrong-password
tw_key Return
tw_wait_windows 2
tw_shot flow-01-login-refused
tw_key Return
tw_wait_windows 1
page docs | tail -1 | grep -qx "考生登录" || fail "the login dialog did not stay after a refused password"
[ "$(tw_log_count 'FS_HTML_START')" -eq 0 ] || fail "a refused password started the exam"
tw_click InputPass
xdotool key --delay 20 ctrl+a BackSpace
xdotool type --delay 40 demo123
tw_key Return
tw_wait_log "334:FS_HTML_START:"
ok "login refuses a wrong password and accepts demo/demo123"

# --- login confirmation, seat, notes, the one-second wait, the exam notice.
tw_wait_page "登录确认" ButtonOK
tw_shot flow-02-start
tw_key y
tw_wait_log "337:FS_HTML_SEAT:"
tw_wait_page "座位确认" ButtonOK
tw_shot flow-03-seat
tw_click ButtonOK
tw_wait_log "340:FS_HTML_INFO:"
tw_wait_page "信息核对" ButtonOK
tw_expect_text "张晓明"
tw_expect_text "110101199003071234"
tw_shot flow-04-notes
tw_key y
tw_wait_log "343:FS_HTML_WAIT:"
waited=$SECONDS
tw_wait_log "348:FS_HTML_NOTIFY:" 1 5
[ $((SECONDS - waited)) -le 3 ] || fail "the wait page stayed $((SECONDS - waited)) s"
tw_wait_page "考生须知" ButtonOK
tw_shot flow-05-notice
ok "start, seat, notes (candidate record shown), the wait page ends by itself"

# --- single choice: the prompt, letter keys, Right, the picture rule and the viewer.
tw_key y
tw_wait_windows 2
tw_wait_page "单项选择题" ButtonOK
tw_shot flow-06-prompt-single
tw_key y
tw_wait_windows 1
tw_wait_log "354:FS_HTML_SING_ASK:"
tw_wait_log "m_nCurDoCount=1 "
tw_wait_page "第一部分 · 单项选择题" radio3
tw_expect_text "第?题 我国现行《会计法》规定"
tw_no_element shangyiwen || fail "previous shown on the first question"
tw_no_element tuxiang || fail "picture button shown on a question without pictures"
tw_key a
tw_expect_checked "1 0 0 0" radio0 radio1 radio2 radio3
tw_shot flow-07-single-1
tw_key Right
tw_wait_log "m_nCurDoCount=2 "
tw_wait_question "第一部分 · 单项选择题" radio3 "下列各项中，属于流动资产的是"
tw_page_has "第?题" && fail "the prefix is shown on the second question"
tw_has_element shangyiwen || fail "no previous button on the second question"
tw_key b c
tw_expect_checked "0 0 1 0" radio0 radio1 radio2 radio3
tw_key b
tw_expect_checked "0 1 0 0" radio0 radio1 radio2 radio3
tw_key Right
tw_wait_log "m_nCurDoCount=3 "
tw_wait_question "第一部分 · 单项选择题" radio2 "请先查看图像"
tw_has_element tuxiang || fail "no picture button on a question with pictures"
tw_key a
tw_expect_checked "1 0 0" radio0 radio1 radio2
tw_key Right
tw_wait_windows 2
tw_shot flow-08-pictures-first
tw_key Return
tw_wait_windows 1
[ "$(tw_log_count 'm_nCurDoCount=4 ')" -eq 0 ] || fail "moved on without viewing the pictures"
tw_key 1
tw_wait_windows 2
tw_wait_page "查看图像" PageDown
tw_shot flow-09-picture-1
tw_key Right
sleep 0.5
tw_shot flow-09-picture-2
tw_key y
tw_wait_windows 1
ok "single choice: letters, radio group, prefix, buttons, pictures before moving on"

# --- multiple choice: the prompt answered by a click; at least two choices.
tw_key Right
tw_wait_windows 2
tw_wait_page "多项选择题" ButtonOK
tw_shot flow-10-prompt-multiple
tw_click ButtonOK
tw_wait_windows 1
tw_wait_log "360:FS_HTML_MUL_ASK:"
tw_wait_log "m_nCurDoCount=4 "
tw_wait_page "第二部分 · 多项选择题" checkbox3
tw_key a
tw_expect_checked "1 0 0 0" checkbox0 checkbox1 checkbox2 checkbox3
tw_key Right
tw_wait_windows 2
tw_wait_page "答案不足" ButtonOK
tw_shot flow-11-too-few
tw_key y
tw_wait_windows 1
tw_key b
tw_expect_checked "1 1 0 0" checkbox0 checkbox1 checkbox2 checkbox3
tw_shot flow-12-multiple-1
tw_key Right
tw_wait_log "m_nCurDoCount=5 "
tw_wait_question "第二部分 · 多项选择题" checkbox3 "下列属于期间费用的有"
tw_key a d
tw_expect_checked "1 0 0 1" checkbox0 checkbox1 checkbox2 checkbox3
tw_key c c
tw_expect_checked "1 0 0 1" checkbox0 checkbox1 checkbox2 checkbox3
tw_key Right
ok "multiple choice: one choice refused, toggles, two and more accepted"

# --- shared stem: three asks under one text, back and forth, a picture on the third.
tw_wait_windows 2
tw_wait_page "共用题干单选题" ButtonOK
tw_shot flow-13-prompt-shared
tw_key y
tw_wait_windows 1
tw_wait_log "366:FS_HTML_SHARE_SING_ASK:"
tw_wait_log "m_nCurDoCount=6 "
tw_wait_page "共用题干题" radio2
tw_expect_text "甲公司2026年1月购入一台设备"
tw_expect_text "按年限平均法，每年折旧额为"
tw_no_element shangyiwen || fail "previous shown on the first ask"
tw_key a Right
tw_wait_log "m_nCurDoCount=7 "
tw_wait_page "共用题干题" radio2
tw_expect_text "该设备应记入"
tw_has_element shangyiwen || fail "no previous button on the second ask"
tw_key Left
tw_wait_log "m_nCurDoCount=6 " 2
tw_expect_checked "1 0 0" radio0 radio1 radio2
tw_key Right
tw_wait_log "m_nCurDoCount=7 " 2
tw_wait_question "共用题干题" radio2 "该设备应记入"
tw_key c
tw_expect_checked "0 0 1" radio0 radio1 radio2
tw_shot flow-14-shared-2
tw_key Right
tw_wait_log "m_nCurDoCount=8 "
tw_wait_question "共用题干题" radio1 "该设备是否需要计提折旧"
tw_key 1
tw_wait_windows 2
tw_wait_page "查看图像" ButtonOK
tw_click ButtonOK
tw_wait_windows 1
tw_key a Right
ok "shared stem: stem and ask texts, previous keeps the answer, picture viewed"

# --- the choose page: two of three problems ticked by clicks, then the chosen section.
tw_wait_windows 2
tw_wait_page "选做题" ButtonOK
tw_shot flow-15-prompt-choose
tw_key y
tw_wait_windows 1
tw_wait_log "376:FS_HTML_SELECTING:"
tw_wait_page "选做题" Selectbox2
tw_click Selectbox0
tw_click Selectbox2
tw_expect_checked "1 0 1" Selectbox0 Selectbox1 Selectbox2
tw_shot flow-16-choose
tw_click xiayiwen
tw_wait_log "382:FS_HTML_SHARE_SING_ASK:"
tw_wait_log "m_nCurDoCount=9 "
tw_wait_page "共用题干题" checkbox3
tw_expect_text "选做题1"
tw_key space
tw_wait_windows 2
tw_wait_page "确认交卷" ButtonOK
tw_key n
tw_wait_windows 1
[ "$(tw_log_count 'FS_HTML_END')" -eq 0 ] || fail "a cancelled hand-in ended the exam"
tw_key a b
tw_expect_checked "1 1 0 0" checkbox0 checkbox1 checkbox2 checkbox3
tw_shot flow-17-chosen-1
tw_key Right
tw_wait_log "382:FS_HTML_SHARE_SING_ASK:" 2
tw_wait_log "m_nCurDoCount=9 " 2
tw_wait_page "共用题干题" checkbox3
tw_expect_text "选做题3"
tw_no_element xiayiwen || fail "next shown after the last chosen problem"
tw_key a c
tw_expect_checked "1 0 1 0" checkbox0 checkbox1 checkbox2 checkbox3
ok "choose page: ticked problems 1 and 3 are asked, 2 is passed over; Space asks for hand-in"

# --- hand-in with key 4, confirmed by a click; the finish page; the result review.
tw_key 4
tw_wait_windows 2
tw_wait_page "确认交卷" ButtonOK
tw_shot flow-18-hand-in
tw_click ButtonOK
tw_wait_windows 1
tw_wait_log "386:FS_HTML_END:"
tw_wait_page "考试结束" ButtonOK
sleep 0.5
tw_shot flow-19-finish
tw_key y space Right
sleep 0.5
page docs | tail -1 | grep -qx "考试结束" || fail "a key left the finish page"
tw_click ButtonOK
tw_wait_page "答题结果" viewCommentary
review_rows() { [ "$(page review | wc -l)" -eq "$1" ]; }
tw_until 10 "the review has $(page review | wc -l) questions, expected 8" review_rows 8
sleep 0.5
tw_shot flow-20-result
# Verdicts and chosen letters in order: 1-3 single, 4-5 multiple, 6-8 the shared stem's asks.
tw_review >"$work/review.txt"
want_review=("ok A" "ok B" "ok A" "ok AB" "bad AD" "ok A" "bad C" "ok A")
unseen=
n=0
while read -r verdict chosen; do
  read -r want_verdict want_chosen <<<"${want_review[$n]}"
  n=$((n + 1))
  [ "$chosen" = "$want_chosen" ] || fail "question $n shows '$chosen' chosen, expected '$want_chosen'"
  # A verdict the wheel cannot bring on screen is a review that does not scroll.
  if [ "$verdict" = unseen ]; then unseen+=" $n"; continue; fi
  [ "$verdict" = "$want_verdict" ] || fail "question $n scored '$verdict', expected '$want_verdict'"
done <"$work/review.txt"
[ "$n" -eq 8 ] || fail "the review has $n questions"
[ -z "$unseen" ] || fail "the review cannot be scrolled to questions$unseen"
ok "hand-in by key 4; finish page ignores keys; review shows 8 verdicts as answered"

# --- commentary of a reviewed question from the real server; a new comment; paging.
tw_click viewCommentary 0
tw_wait_windows 2
tw_wait_page "试题评论" inputComment
tw_expect_text "这道题考查会计年度的起止日期。"
tw_expect_text "我第一次做错了，看了解析才明白。"
grep -q 'down qid="demo-s1" comments=2' "$work/server.log" || fail "server saw no list request for demo-s1"
tw_shot flow-21-commentary
tw_click inputComment
xdotool type --delay 40 'Good2026!'
tw_click sendComment
tw_until 10 "the sent comment is not listed" tw_page_has 'Good2026!'
grep -q 'up qid="demo-s1" stored' "$work/server.log" || fail "server stored no comment for demo-s1"
tw_click startPage
sleep 0.3
tw_key n
tw_wait_windows 1
tw_click viewCommentary 1
tw_wait_windows 2
tw_wait_page "试题评论" pageDown
articles_are() { [ "$(page count article)" -eq "$1" ]; }
tw_until 5 "page 1 lists $(page count article) comments, expected 20" articles_are 20
tw_expect_text "第21条评论"
tw_page_has "第1条评论" && fail "page 1 lists the oldest comment"
page shown "第2条评论" && fail "all twenty comments fit on the screen; the scrolling check needs more"
xdotool mousemove 400 600 click --repeat 15 --delay 30 5
tw_until 5 "the comment list does not scroll to its last comment" page shown "第2条评论"
xdotool mousemove 400 600 click --repeat 15 --delay 30 4
tw_until 5 "the comment list does not scroll back" page shown "第21条评论"
tw_click pageDown
tw_until 5 "page 2 lists $(page count article) comments, expected 1" articles_are 1
tw_expect_text "第1条评论"
tw_shot flow-22-commentary-page-2
tw_click ButtonCancel
tw_wait_windows 1
ok "commentary: seeded comments listed, a new one sent and listed, 21 comments on two pages, the list scrolls"

# --- the log: every state line in the order of the flow, nothing failed.
tw_log >"$work/log.txt"
states=$(grep -oE ' (334|337|340|343|348|354|360|366|376|382|386):FS_HTML_[A-Z_]+:' "$work/log.txt" |
  uniq | tr -d ' ' | tr '\n' ' ')
want="334:FS_HTML_START: 337:FS_HTML_SEAT: 340:FS_HTML_INFO: 343:FS_HTML_WAIT: 348:FS_HTML_NOTIFY: "
want+="354:FS_HTML_SING_ASK: 360:FS_HTML_MUL_ASK: 366:FS_HTML_SHARE_SING_ASK: 376:FS_HTML_SELECTING: "
want+="382:FS_HTML_SHARE_SING_ASK: 386:FS_HTML_END: "
[ "$states" = "$want" ] || fail "state lines '$states'"
counts=$(grep -oE 'm_nCurDoCount=[0-9]+' "$work/log.txt" | cut -d= -f2 | uniq | tr '\n' ' ')
[ "$counts" = "1 2 3 4 5 6 7 6 7 8 9 " ] || fail "question numbers '$counts'"
grep -inE 'exception|error' "$work/log.txt" && fail "failure lines in the log"
# WebKit's page process has, rarely, died by itself in these runs (with the accessibility bus
# reading the page). The client shows the page again with every answer kept, and every check
# above has held through it: it is reported, not failed.
if grep -F 'page process ended' "$work/log.txt"; then
  echo "NOTE: the page process ended by itself during the exam; the client recovered"
fi
ok "log: state lines 334 ... 386 in order, question numbers as met, no failure lines"

kill "$client"
wait "$client" 2>/dev/null
client=
echo "$passed passed, 0 failed"
