#!/usr/bin/env bash
# The client installed into a folder whose name holds Chinese characters, spaces, "#" and
# "%": the login page is shown (its address is the folder's real path, percent-encoded), the
# log names the folder in the code page, and a candidate signs in and reaches the exam's
# first page. Real key presses; the pages read through the accessibility bus.
#   install_odd_folder.sh BUILD SOURCE
set -u
. "$(dirname "$0")/lib/e2e_start.sh"
shots=$build/screenshots/odd-folder

tw_install
odd="$work/考试 #1 100%?"
mv "$dir" "$odd" || fail "cannot rename the installation"
dir=$odd
tw_start_server
tw_start_a11y
tw_start_client a11y
tw_wait_page "考生登录" ButtonOK
tw_log | sed -E 's/^[0-9/]+ [0-9:]+ //' | grep -qxF -- "$dir" ||
  fail "the log does not name the installation folder as it is: $(tw_log | head -3)"
ok "login page shown from '$dir'"

tw_click InputName
xdotool type --delay 40 demo
tw_click InputPass
xdotool type --delay 40 demo123
tw_key Return
tw_wait_log "334:FS_HTML_START:"
tw_wait_page "登录确认" ButtonOK
ok "signed in; the exam's first page is shown"
echo "$passed passed, 0 failed"
