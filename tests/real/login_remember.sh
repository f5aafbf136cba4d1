#!/usr/bin/env bash
# The installed client's login on its own X server, driven by real key presses: a name and
# password typed, the remember box ticked, Enter, and start-up goes on to the exam's first
# page. The profile then holds save=1, the name and a pass that decrypts (RC4 under the MD5
# of the installation's key phrase, Base64) to the typed password; the next start has both
# filled in, so Enter alone signs in.
#   login_remember.sh BUILD SOURCE
set -u
. "$(dirname "$0")/lib/e2e_start.sh"

user=candidate7
password='Pa55-word!x'
dir=$work/inst
TARNWELL_DEMO_USER=$user TARNWELL_DEMO_PASSWORD=$password \
  "$source/scripts/make-installation" "$build" "$dir" >/dev/null || fail "installation"
log=$dir/res/log.txt
profile=$XDG_CONFIG_HOME/ZelvarSoftWare/Tarnwell.ini

# Starts the client and waits for its login window (not one of the client stopped before);
# prints nothing, sets `client` and `wid`.
start_client() {
  : >"$log"
  "$dir/tarnwell" >>"$work/client.out" 2>&1 &
  client=$!
  wid=$(tw_find_client_window "$client" '^Tarnwell$' 60) || fail "no login window"
  # The window shows itself once its page has loaded; keys go where the X focus is, so the
  # first key waits until the login window holds it.
  tw_wait_focus "$wid" 20 force || fail "cannot focus the login window"
}

# Waits until start-up has gone past the login to the exam's first page.
wait_for_exam() {
  local deadline=$((SECONDS + 60))
  until grep -qF "FS_HTML_START" "$log"; do
    kill -0 $client 2>/dev/null || fail "client ended: $(tr -d '\r' <"$log" | tail -5)"
    if [ "$SECONDS" -ge "$deadline" ]; then
      local shown=no
      xdotool search --onlyvisible --name '^Tarnwell$' 2>/dev/null | grep -qx "$wid" && shown=yes
      fail "start-up did not go on after the login (login window still there: $shown):" \
        "$(tr -d '\r' <"$log" | tail -5)"
    fi
    sleep 0.1
  done
}

# Stops the client and waits until its windows are gone, so that the next start neither
# takes them for its own nor for another instance.
stop_client() {
  kill $client 2>/dev/null
  wait $client 2>/dev/null
  tw_wait_no_client_window "$client" 20 || fail "the stopped client's windows stay"
}

# 1. Typed in, remembered, Enter.
start_client
xdotool type --delay 30 "$user"
xdotool key Tab
xdotool type --delay 30 "$password"
xdotool key Tab space          # the remember box, ticked by the keyboard
xdotool key shift+Tab Return   # back in the password field: Enter signs in
wait_for_exam
stop_client
echo "ok: typed login goes on to the exam ($SECONDS s)"

# 2. What the profile holds.
[ -f "$profile" ] || fail "no profile at $profile"
python3 - "$profile" "$dir/res/setup.xml" "$user" "$password" <<'PY' || fail "profile contents"
import base64, configparser, hashlib, re, sys
import xml.etree.ElementTree as ET

profile, setup, user, password = sys.argv[1:5]
ini = configparser.RawConfigParser()
ini.optionxform = str
ini.read(profile, encoding="utf-8")
private = ini["Private"]
assert private.get("save") == "1", "save=%r" % private.get("save")
assert private.get("name") == user, "name=%r" % private.get("name")
stored = private.get("pass", "")
assert stored and stored != password, "pass=%r" % stored

def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)

phrase = ET.parse(setup).getroot().get("PasswordKeyPhrase")
text = re.sub(r"[^A-Za-z0-9+/]", "", stored)
text += "=" * (-len(text) % 4)
plain = rc4(hashlib.md5(phrase.encode()).digest(), base64.b64decode(text))
assert plain == password.encode(), "decrypts to %r" % plain
PY
echo "ok: profile holds save=1, the name and the encrypted password ($SECONDS s)"

# 3. The next start has them filled in: Enter alone signs in.
start_client
xdotool key Return
wait_for_exam
stop_client
echo "ok: remembered login fills the fields ($SECONDS s)"

# 4. Enter in the paper list presses OK, as in the fields (Tab: password, remember box, papers).
start_client
xdotool key --delay 60 Tab Tab Tab Return
wait_for_exam
stop_client
echo "ok: Enter in the paper list signs in ($SECONDS s)"
echo "4 passed, 0 failed"
