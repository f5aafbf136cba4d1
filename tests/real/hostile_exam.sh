#!/usr/bin/env bash
# A paper written as an attacker would, taken through the installed client by real keys: its
# handlers and scripts would write "PWNED" into the page, its link, refresh, form and frame
# would move the view to other pages of the library (the finish page, the help page), its
# button carries the id of the hand-in button. None of it shows or acts: the questions are
# answered by letter keys and Right, the view stays on each question until the candidate
# moves on, nothing is handed in before the candidate does it, and the review lists the
# answers given. The pages are read through the accessibility bus.
#   hostile_exam.sh BUILD SOURCE
set -u
build=$1
source=$2
# Always on a private X server: the keys typed here must never reach another desktop.
if [ -z "${TW_E2E_DISPLAY:-}" ]; then
  TW_E2E_DISPLAY=1 exec "$source/scripts/with-xvfb" bash "$0" "$@"
fi
. "$source/tests/real/lib/common.sh"
shots=$build/screenshots/hostile
rm -f "$shots"/*.png

tw_install
rm -rf "$dir/paper"/*
python3 - "$dir/paper/hostile.xml" <<'PY'
import sys
from xml.sax.saxutils import quoteattr
pwn = "document.title='PWNED';document.body.append('PWNED')"
problems = [
    (f'<img src="x" onerror="{pwn}">第一道：<a href="HELP.HTML">点这里</a>下列说法正确的是（ ）。'
     '<meta http-equiv="refresh" content="0;url=finish.html">',
     [f'<b onmouseover="{pwn}">甲</b>', f'<script>{pwn}</script>乙',
      f'<span style="color:red" onclick="{pwn}">丙</span>', '丁']),
    (f'<form action="finish.html"><button id="jiaojuan">交卷</button></form>第二道：下列（ ）正确。'
     f'<svg onload="{pwn}"></svg>',
     ['子', '丑', '寅', '卯']),
    ('<iframe src="finish.html"></iframe><base href="http://127.0.0.1:9/">第三道：请选择（ ）。',
     ['东', '南', f'<img src="data:," onload="{pwn}">西', '北']),
]
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Root major="恶意试卷" time="30">\n<SingAsk>\n')
    for n, (text, options) in enumerate(problems, 1):
        f.write(f'<Problem text={quoteattr(text)}><Ask qid="hostile-{n}">')
        for i, option in enumerate(options):
            f.write(f'<Option text={quoteattr(option)}' + (' isright="1"' if i == 1 else '') + '/>')
        f.write('</Ask></Problem>\n')
    f.write('</SingAsk>\n</Root>\n')
PY
tw_start_a11y
tw_start_client a11y

# Login and the pages before the questions, by keys.
tw_wait_page "考生登录" ButtonOK
xdotool type --delay 40 demo
tw_key Tab
xdotool type --delay 40 demo123
tw_key Return
tw_wait_log "334:FS_HTML_START:"
tw_confirm_to_first_question

# not_pwned: the page on screen shows nothing a paper's script wrote, and is the question page.
not_pwned() {
  tw_page_has "PWNED" && fail "a paper's script ran: the page shows PWNED"
  page docs | tail -1 | grep -qx "第一部分 · 单项选择题" || fail "the view left the question: $(page docs | tail -1)"
  [ "$(tw_log_count 'FS_HTML_END')" -eq 0 ] || fail "the exam was handed in by the paper"
}

tw_wait_log "m_nCurDoCount=1 "
tw_wait_page "第一部分 · 单项选择题" radio3
tw_expect_text "第一道：点这里下列说法正确的是"
[ "$(page count link)" -eq 0 ] || fail "the paper's link reached the page"
tw_click problem
sleep 1
tw_shot hostile-1
not_pwned
tw_key b
tw_expect_checked "0 1 0 0" radio0 radio1 radio2 radio3
tw_key Right
tw_wait_log "m_nCurDoCount=2 "
tw_wait_page "第一部分 · 单项选择题" radio3
tw_expect_text "第二道：下列（ ）正确。"
tw_has_element jiaojuan || fail "no hand-in button"
page center jiaojuan 1 >/dev/null 2>&1 && fail "the paper's button with the hand-in button's id reached the page"
sleep 1
not_pwned
tw_key a
tw_expect_checked "1 0 0 0" radio0 radio1 radio2 radio3
tw_key Right
tw_wait_log "m_nCurDoCount=3 "
tw_wait_page "第一部分 · 单项选择题" radio3
tw_expect_text "第三道：请选择（ ）。"
sleep 1
tw_shot hostile-3
not_pwned
tw_key c
tw_expect_checked "0 0 1 0" radio0 radio1 radio2 radio3
ok "three hostile questions shown and answered by keys: nothing ran, moved or was handed in"

# The remaining sections are missing: each prompt, the empty choose page, then the hand-in.
tw_key Right
tw_confirm_missing_sections
tw_wait_log "386:FS_HTML_END:"
tw_wait_page "考试结束" ButtonOK
tw_click ButtonOK
tw_wait_page "答题结果" viewCommentary
review_rows() { [ "$(page review | wc -l)" -eq "$1" ]; }
tw_until 10 "the review has $(page review | wc -l) questions, expected 3" review_rows 3
tw_shot hostile-review
tw_page_has "PWNED" && fail "a paper's script ran in the review"
[ "$(page count link)" -eq 0 ] || fail "the paper's link reached the review"
want=("ok B" "bad A" "bad C")
n=0
while read -r verdict chosen; do
  read -r want_verdict want_chosen <<<"${want[$n]}"
  n=$((n + 1))
  [ "$chosen" = "$want_chosen" ] || fail "question $n shows '$chosen' chosen, expected '$want_chosen'"
  [ "$verdict" = unseen ] || [ "$verdict" = "$want_verdict" ] || fail "question $n scored '$verdict', expected '$want_verdict'"
done < <(tw_review)
[ "$n" -eq 3 ] || fail "the review has $n questions"
tw_log >"$work/log.txt"
grep -F 'page process ended' "$work/log.txt" && fail "a page process ended"
grep -F 'could not be made safe' "$work/log.txt" && fail "the paper's texts were not cleaned"
ok "hand-in by the candidate; the review lists the answers given and shows nothing of the paper's script"

kill "$client"
wait "$client" 2>/dev/null
client=
echo "$passed passed, 0 failed"
