#!/usr/bin/env bash
# The installed client on a test installation, on its own X server: start-up without
# res/setup.xml ends with the configuration lines and no window; with it, the login window
# appears; a second start while one runs raises the first and ends.
#   client_startup.sh BUILD SOURCE
set -u
. "$(dirname "$0")/lib/e2e_start.sh"

dir=$work/inst
"$source/scripts/make-installation" "$build" "$dir" >/dev/null || fail "installation"
log=$dir/res/log.txt

# 1. Without res/setup.xml: the lines of the failure, no window, the process ends.
mv "$dir/res/setup.xml" "$work/setup.xml"
timeout 30 "$dir/tarnwell" >/dev/null 2>"$work/err1.txt"
code=$?
[ $code -ne 124 ] || fail "client did not end without setup.xml"
# A failed start is a failure to whoever started it: status 1 and one line naming the file.
[ $code -eq 1 ] || fail "exit status $code without setup.xml"
[ "$(wc -l <"$work/err1.txt")" -eq 1 ] && grep -qF "$dir/res/setup.xml" "$work/err1.txt" ||
  fail "standard error without setup.xml: $(cat "$work/err1.txt")"
tr -d '\r' <"$log" | iconv -f GB18030 -t UTF-8 >"$work/log1.txt"
for line in "Init..." "GetUserInfo " "Tarnwell(202):配置文件丢失！ " "InitLoadXML Return."; do
  grep -qF "$line" "$work/log1.txt" || fail "log lacks '$line'"
done
grep -qF "$dir" "$work/log1.txt" || fail "log lacks the folder line"
echo "ok: no setup.xml ($SECONDS s)"

# 1b. A pipe in the settings' place and a page library that is none: start-up ends at once,
# each time with status 1 and one line naming the file.
mkfifo "$dir/res/setup.xml"
timeout 30 "$dir/tarnwell" >/dev/null 2>"$work/err2.txt"
code=$?
rm -f "$dir/res/setup.xml"
[ $code -eq 1 ] && grep -qF "$dir/res/setup.xml" "$work/err2.txt" ||
  fail "settings pipe: exit status $code, standard error: $(cat "$work/err2.txt")"
cp "$work/setup.xml" "$dir/res/setup.xml"
mv "$dir/res/Resource.dll" "$work/Resource.dll"
echo "not a library" >"$dir/res/Resource.dll"
timeout 30 "$dir/tarnwell" >/dev/null 2>"$work/err3.txt"
code=$?
mv "$work/Resource.dll" "$dir/res/Resource.dll"
rm -f "$dir/res/setup.xml"
[ $code -eq 1 ] && [ "$(wc -l <"$work/err3.txt")" -eq 1 ] &&
  grep -qF "$dir/res/Resource.dll" "$work/err3.txt" ||
  fail "broken page library: exit status $code, standard error: $(cat "$work/err3.txt")"
echo "ok: a pipe for the settings, a broken page library ($SECONDS s)"

# 2. With it: the login window appears (start-up has run to the login).
mv "$work/setup.xml" "$dir/res/setup.xml"
: >"$log"
"$dir/tarnwell" >/dev/null 2>&1 &
client=$!
login=$(tw_find_client_window "$client" '^Tarnwell$' 60) || fail "no login window"
echo "ok: login window ($SECONDS s)"

# 3. Signed in, the exam's first page shows; a second start raises this one and ends, having
# logged only the folder line and the activation line.
# The keys go where the X focus is: the login takes it when it shows.
tw_wait_focus "$login" 20 || fail "the login window did not take the keyboard focus"
xdotool type --delay 20 demo && xdotool key Tab && xdotool type --delay 20 demo123 && xdotool key Return
deadline=$((SECONDS + 60))
until tr -d '\r' <"$log" | grep -q '334:FS_HTML_START:'; do
  kill -0 $client 2>/dev/null || fail "the first client ended after the login"
  [ "$SECONDS" -lt "$deadline" ] || fail "the exam did not start after the login"
  sleep 0.1
done
kill -0 $client 2>/dev/null || fail "the first client ended"
lines_before=$(wc -l <"$log")
timeout 30 "$dir/tarnwell" >/dev/null 2>&1
[ $? -ne 124 ] || fail "the second client did not end"
tail -n +$((lines_before + 1)) "$log" | tr -d '\r' | iconv -f GB18030 -t UTF-8 | sed -E 's/^[0-9/]+ [0-9:]+ //' >"$work/second.txt"
printf '%s\n激活找到的前一个程序 \n' "$dir" | cmp -s - "$work/second.txt" ||
  fail "second start logged: $(cat "$work/second.txt")"
kill -0 $client 2>/dev/null || fail "the first client ended when the second started"
kill $client; wait $client 2>/dev/null
echo "ok: second start ($SECONDS s)"
echo "4 passed, 0 failed"
