#!/usr/bin/env bash
# Closing the installed client's frame during an exam asks first: Alt+F4 brings the question
# "您确定终止本程序吗？"; Cancel (Escape) keeps the exam running, OK (Enter) ends the program.
# Real key presses on a private X server.
#   exam_close.sh BUILD SOURCE
set -u
. "$(dirname "$0")/lib/e2e_start.sh"
shots=$build/screenshots/close

tw_install
tw_start_client
# The name field has the focus when the login shows.
xdotool type --delay 40 demo
tw_key Tab
xdotool type --delay 40 demo123
tw_key Return
tw_wait_log "334:FS_HTML_START:"
tw_wait_windows 1

# Alt+F4 on the login confirmation: the question, and Cancel keeps the exam.
tw_key alt+F4
tw_wait_windows 2
tw_shot close-question
tw_key Escape
tw_wait_windows 1
tw_alive
tw_key space
tw_wait_log "337:FS_HTML_SEAT:"
ok "Alt+F4 asks first; Cancel keeps the exam going"

# Again, and OK ends the program.
tw_key alt+F4
tw_wait_windows 2
tw_key Return
start=$SECONDS
while kill -0 "$client" 2>/dev/null; do
  [ $((SECONDS - start)) -lt 20 ] || fail "the client did not end after OK"
  sleep 0.05
done
wait "$client"
code=$?
client=
[ "$code" -eq 0 ] || fail "the client ended with status $code"
ok "OK ends the program"
echo "$passed passed, 0 failed"
