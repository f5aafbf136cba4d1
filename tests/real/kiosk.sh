#!/usr/bin/env bash
# The kiosk session of the tarnwell package, as a workstation runs it: cage on its headless
# backend (no screen, no input devices), as an unprivileged user, running the session script
# with the client on cage's Xwayland. The login window is shown (found on Xwayland, owned by
# the client, which logs its start), a candidate signs in by real keys, the client ends and
# a fresh login comes back; when the compositor ends, the session ends.
# Not tested, because the headless backend has no input devices to send them from: the
# compositor's own keys and virtual-console switching. That they are off is shown by the
# session's configuration: cage runs without -s (no VT switching; it has no other keys),
# logind ignores the power keys and the lid, SysRq is off.
#   kiosk.sh BUILD SOURCE
set -u
build=$1
source=$2
work=$(mktemp -d)
chmod 0755 "$work"
fail() { echo "FAIL: $*"; [ -f "$work/session.log" ] && tail -n 20 "$work/session.log"; exit 1; }
passed=0
ok() { passed=$((passed + 1)); echo "ok: $* ($SECONDS s)"; }
cleanup() {
  [ -n "${cage:-}" ] && kill "$cage" 2>/dev/null
  [ -n "${cage:-}" ] && wait "$cage" 2>/dev/null
  # whatever of the session outlived the compositor (it should not)
  for pid in $(pgrep -f "$work/root" 2>/dev/null); do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
command -v cage >/dev/null || fail "cage is not installed (scripts/install-deps)"
command -v Xwayland >/dev/null || fail "Xwayland is not installed (scripts/install-deps)"

# The candidates' account: an unprivileged user (cage refuses to run as root).
if [ "$(id -u)" -eq 0 ]; then
  user=65534
  candidate=(setpriv --reuid=$user --regid=$user --clear-groups)
else
  user=$(id -u)
  candidate=()
fi
as_candidate() { "${candidate[@]}" "$@"; }

TARNWELL_PACKAGE_VERSION=1.0.0~kiosk "$source/scripts/make-packages" "$build" "$work/deb" >"$work/debs.txt" ||
  fail "make-packages"
deb=$(grep '/tarnwell_' "$work/debs.txt")
root=$work/root
dpkg-deb -x "$deb" "$root" || fail "unpack"
opt=$root/opt/tarnwell

# 1. The session's configuration: the keys that could leave the exam are off.
desktop=$root/usr/share/wayland-sessions/tarnwell-kiosk.desktop
grep -qx 'Exec=/opt/tarnwell/tarnwell-kiosk' "$desktop" || fail "the session file does not start the kiosk"
cage_line=$(grep -E '^exec cage ' "$opt/tarnwell-kiosk") || fail "the kiosk does not exec cage"
grep -qE '^exec cage( -d)? -- ' <<<"$cage_line" || fail "cage gets other options than -d: $cage_line"
for key in HandlePowerKey HandleSuspendKey HandleHibernateKey HandleRebootKey HandleLidSwitch \
  HandleLidSwitchExternalPower HandleLidSwitchDocked IdleAction; do
  grep -qx "$key=ignore" "$root/etc/systemd/logind.conf.d/tarnwell-kiosk.conf" || fail "logind: no $key=ignore"
done
grep -qx 'kernel.sysrq = 0' "$root/etc/sysctl.d/60-tarnwell-kiosk.conf" || fail "sysrq is not turned off"
grep -q 'GDK_BACKEND=x11' "$opt/tarnwell-kiosk-session" || fail "the client is not put on Xwayland"
ok "configuration: cage without VT switching, logind ignores power keys and lid, no SysRq"

# 2. The workstation's files as the package's configuration leaves them, for this user.
printf 'demo123\n' | "$opt/tarnwell-accounts" "$opt" add demo >/dev/null || fail "accounts"
python3 "$source/scripts/demo-data/make-papers.py" "$opt/paper" >/dev/null || fail "papers"
for name in log.txt papertemp.jpg; do
  : >"$opt/res/$name"
  chown "$user" "$opt/res/$name"
done
chmod 0644 "$root/etc/tarnwell/accounts.xml"
log=$opt/res/log.txt
run=$work/run
mkdir -p "$run" && chmod 0700 "$run" && chown "$user" "$run"

# 3. The session, headless, as the candidate.
"${candidate[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$run" XDG_RUNTIME_DIR="$run" \
  XDG_CONFIG_HOME="$run/config" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  "$opt/tarnwell-kiosk" >"$work/session.log" 2>&1 &
cage=$!
display=
for _ in $(seq 300); do
  display=$(sed -n 's/^tarnwell-kiosk-session: starting the client on display \(:[0-9]*\)$/\1/p' "$work/session.log" | head -n 1)
  [ -n "$display" ] && break
  kill -0 $cage 2>/dev/null || break
  sleep 0.1
done
[ -n "$display" ] || fail "the session did not start the client on Xwayland"
tr '\0' ' ' </proc/$cage/cmdline | grep -qE '^cage -d -- ' || fail "the compositor is not cage -d: $(tr '\0' ' ' </proc/$cage/cmdline)"
[ "$(stat -c %u /proc/$cage)" = "$user" ] || fail "cage does not run as the candidate"
x() { as_candidate env DISPLAY="$display" "$@"; }
login_window() {  # login_window NOT_PID: the login window of a client other than NOT_PID
  local w p
  for _ in $(seq 600); do
    for w in $(x xdotool search --onlyvisible --name '^Tarnwell$' 2>/dev/null); do
      p=$(x xdotool getwindowpid "$w" 2>/dev/null)
      if [ -n "$p" ] && [ "$p" != "$1" ] && [ "$(tr -d '\0' </proc/$p/comm 2>/dev/null)" = tarnwell ]; then
        window=$w client=$p
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}
login_window none || fail "no login window of the client on Xwayland $display"
[ "$(stat -c %u /proc/$client)" = "$user" ] || fail "the client does not run as the candidate"
tr -d '\r' <"$log" | grep -q '^.*Init\.\.\.' || fail "the client's log has no start"
# No blanking on the session's display: no X screen saver, no power saving (cage's Xwayland
# starts so, and the session script's xset keeps it so; cage itself never blanks).
x xset q >"$work/xset.txt" 2>&1 || fail "xset q on $display"
grep -qE '^ *timeout: *0 ' "$work/xset.txt" || fail "the screen saver is on: $(grep -A1 'Screen Saver' "$work/xset.txt")"
grep -qE 'DPMS is Disabled|does not have the DPMS Extension' "$work/xset.txt" || fail "DPMS is on"
ok "login window of the client (pid $client) on cage's Xwayland $display; no screen saver"

# 4. Sign in by real keys on Xwayland.
x xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
x xdotool type --delay 20 demo && x xdotool key Tab && x xdotool type --delay 20 demo123 && x xdotool key Return
for _ in $(seq 300); do
  tr -d '\r' <"$log" | grep -q '334:FS_HTML_START:' && break
  sleep 0.1
done
tr -d '\r' <"$log" | grep -q '334:FS_HTML_START:' || fail "no exam after signing in by keys"
ok "signed in by real keys; the exam started"

# 5. The client ends; the session starts a fresh one, at its login.
starts=$(tr -d '\r' <"$log" | grep -c 'Init\.\.\.')
first=$client
kill "$client"
login_window "$first" || fail "no fresh login after the client ended"
grep -q 'the client ended' "$work/session.log" || fail "the session did not see the client end"
[ "$(tr -d '\r' <"$log" | grep -c 'Init\.\.\.')" -gt "$starts" ] || fail "the log shows no new start"
tr -d '\r' <"$log" | tail -n 5 | grep -q '334:FS_HTML_START:' && fail "the fresh client is not at its login"
ok "the client ended (pid $first); a fresh one (pid $client) shows the login"

# 6. The compositor ends: so does the session, and nothing of it is left.
kill "$cage"
wait "$cage" 2>/dev/null
cage=
left=
for _ in $(seq 200); do
  left=$(pgrep -f "$opt/" 2>/dev/null)
  [ -z "$left" ] && break
  sleep 0.1
done
[ -z "$left" ] || fail "left after the compositor ended: $(ps -o pid,args -p "$(tr '\n' ',' <<<"$left" | sed 's/,$//')")"
ok "the session ends with the compositor"
echo "$passed passed, 0 failed"
