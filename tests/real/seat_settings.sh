#!/usr/bin/env bash
# The seat settings of res/setup.xml in the installed client on a 1024x768 screen: wrong
# values are logged and change nothing; zoom="1.5" contrast="high" enlarges the login
# dialog with its page and gives every page the high-contrast look, and the question
# page's main buttons and progress bars are on the screen (read from outside through the
# accessibility bus). Screenshots: BUILD/screenshots/seat/client-*.png.
#   seat_settings.sh BUILD SOURCE
set -u
tw_screen=1024x768
. "$(dirname "$0")/lib/e2e_start.sh"
shots=$build/screenshots/seat
rm -f "$shots"/client-*.png

tw_install
setup=$dir/res/setup.xml
plain=$(cat "$setup")
seat() { sed "s|<setup |<setup $1 |" <<<"$plain" >"$setup"; }
login_size() {
  local w
  w=$(xdotool search --onlyvisible --name '^Tarnwell$' | head -n 1)
  xdotool getwindowgeometry --shell "$w" | awk -F= '/^WIDTH|^HEIGHT/ {printf "%s ", $2}'
}
stop_client() { kill "$client"; wait "$client" 2>/dev/null; client=; }
# The mean colour saturation of a screenshot: 0 when it is all black, white and grey.
saturation() { convert "$shots/$1.png" -colorspace HSL -channel G -separate +channel -format '%[fx:mean]' info:; }

# 1. Wrong values: logged, ignored; the login is as without them.
seat 'zoom="huge" contrast="loud"'
tw_start_client
read -r w0 h0 <<<"$(login_size)"
tw_log | grep -qF 'setup.xml: zoom="huge" ignored (a number from 1 to 3)' || fail "bad zoom not logged"
tw_log | grep -qF 'setup.xml: contrast="loud" ignored (high or normal)' || fail "bad contrast not logged"
tw_log | grep -qF 'Seat look:' && fail "a look was taken from wrong values"
stop_client
seat ''
tw_start_client
[ "$(login_size)" = "$w0 $h0 " ] || fail "wrong values changed the login dialog: $w0x$h0, plain $(login_size)"
tw_until 20 "the login page drawn" sh -c "import -window root '$work/plain.png' 2>/dev/null &&
  [ \"\$(convert '$work/plain.png' -colorspace HSL -channel G -separate +channel -format '%[fx:mean]' info:)\" != 0 ]"
mkdir -p "$shots" && cp "$work/plain.png" "$shots/client-login-plain.png"
plain_saturation=$(saturation client-login-plain)
stop_client
ok "wrong values are logged and ignored (login ${w0}x${h0})"

# 2. zoom 1.5 and high contrast: the login dialog grows with its page.
seat 'zoom="1.5" contrast="high"'
tw_start_a11y
tw_start_client a11y
tw_wait_log "Seat look: zoom 1.5, contrast high"
read -r w1 h1 <<<"$(login_size)"
awk -v a="$w0" -v b="$w1" -v c="$h0" -v d="$h1" 'BEGIN { exit !(b >= a * 1.45 && d >= c * 1.45 || b == 1024 || d == 768) }' ||
  fail "the login dialog did not grow: ${w0}x${h0} -> ${w1}x${h1}"
tw_wait_page "考生登录" ButtonOK
tw_shot client-login
contrast_saturation=$(saturation client-login)
# and drawn: black text and borders on white, not an empty screen
spread=$(convert "$shots/client-login.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)
awk -v s="$spread" 'BEGIN { exit !(s > 0.1) }' || fail "the login is not drawn (grey spread $spread)"
awk -v p="$plain_saturation" -v c="$contrast_saturation" 'BEGIN { exit !(c < 0.005 && p > c + 0.01) }' ||
  fail "the login is not black and white in high contrast: saturation $contrast_saturation, plain $plain_saturation"
ok "zoom 1.5: the login dialog grows from ${w0}x${h0} to ${w1}x${h1}; high contrast: no colour (saturation $contrast_saturation, plain $plain_saturation)"

# 3. Signed in: the question page's controls, clock and progress bars on the 1024x768 screen.
tw_click InputName
xdotool type --delay 40 demo
tw_click InputPass
xdotool type --delay 40 demo123
tw_key Return
tw_wait_log "334:FS_HTML_START:"
tw_wait_page "登录确认" ButtonOK
tw_key y
tw_wait_page "座位确认" ButtonOK
tw_click ButtonOK
tw_wait_page "信息核对" ButtonOK
tw_key y
tw_wait_log "348:FS_HTML_NOTIFY:"
tw_wait_page "考生须知" ButtonOK
tw_key y
tw_wait_windows 2
tw_wait_page "单项选择题" ButtonOK
tw_shot client-prompt
tw_key y
tw_wait_windows 1
tw_wait_log "354:FS_HTML_SING_ASK:"
tw_wait_page "第一部分 · 单项选择题" xiayiwen
for id in xiayiwen jiaojuan; do
  at=$(page center "$id") || fail "no $id on the question page"
  read -r x y <<<"$at"
  [ "$x" -gt 0 ] && [ "$x" -lt 1024 ] && [ "$y" -gt 0 ] && [ "$y" -lt 768 ] || fail "$id is off the screen at $at"
done
# The progress bars by their figures (they have no id on the bus). The clock's figure is
# not on the bus at all: its place is checked with the same look in the page library's test.
bars=$(page dump | awk -F'|' '$5 ~ /^[0-9]+%$/ || $6 ~ /^[0-9]+%$/ { print $4 }' |
  tr -d '()' | awk -F', *' '$1 >= 0 && $2 >= 0 && $1 + $3 <= 1024 && $2 + $4 <= 768' | wc -l)
[ "$bars" -eq 2 ] || fail "the two progress figures are not both on the screen: $(page dump | grep '%')"
tw_shot client-question
ok "zoom 1.5 and high contrast: the question page's buttons and progress bars are on the screen"
echo "$passed passed, 0 failed"
