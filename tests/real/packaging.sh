#!/usr/bin/env bash
# The Debian packages of this build: their files, owners, modes, conffiles and dependencies;
# lintian; the server's unit checked offline; then install, use, upgrade, remove and purge
# under a root folder of their own (dpkg --root, maintainer scripts run with DPKG_ROOT):
# the unpacked client starts to its login and signs in, the packaged server runs with the
# unit's options and stores a comment, and an upgrade keeps settings, accounts, database
# and log. systemd does not run here: the unit is not started, only checked.
#   packaging.sh BUILD SOURCE
set -u
build=$1
source=$2
if [ -z "${DISPLAY:-}" ]; then exec "$source/scripts/with-xvfb" --size 1024x768 bash "$0" "$@"; fi
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing under a root folder with its owners needs root"
  exit 77
fi
work=$(mktemp -d)
chmod 0755 "$work"
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$source/tests/real/lib/windows.sh"
passed=0
ok() { passed=$((passed + 1)); echo "ok: $* ($SECONDS s)"; }
candidate=65534  # an unprivileged uid, the candidates' account of the test

# 1. Two builds of the packages, the second with a higher version.
TARNWELL_PACKAGE_VERSION=1.0.0~t1 "$source/scripts/make-packages" "$build" "$work/v1" >"$work/v1.txt" ||
  fail "make-packages (1)"
TARNWELL_PACKAGE_VERSION=1.0.0~t2 "$source/scripts/make-packages" "$build" "$work/v2" >"$work/v2.txt" ||
  fail "make-packages (2)"
client_deb=$(grep '/tarnwell_' "$work/v1.txt")
server_deb=$(grep '/tarnwell-commentary-server_' "$work/v1.txt")
[ -f "$client_deb" ] && [ -f "$server_deb" ] || fail "packages missing: $(cat "$work/v1.txt")"
dpkg --compare-versions "$(dpkg-deb -f "$(grep '/tarnwell_' "$work/v2.txt")" Version)" gt \
  "$(dpkg-deb -f "$client_deb" Version)" || fail "second version not higher"
ok "two builds of both packages"

# 2. File lists, owners and modes: all root's, nothing writable but by root.
dpkg-deb -c "$client_deb" | awk '{print $1, $2, $6, $7, $8}' | sed 's|^\(.*\) \./|\1 /|' >"$work/client.list"
dpkg-deb -c "$server_deb" | awk '{print $1, $2, $6, $7, $8}' | sed 's|^\(.*\) \./|\1 /|' >"$work/server.list"
for list in client server; do
  awk '$2 != "root/root"' "$work/$list.list" | grep . && fail "$list: an entry not owned by root"
  awk '$1 !~ /^l/ && substr($1, 6, 1) == "w" || $1 !~ /^l/ && substr($1, 9, 1) == "w"' "$work/$list.list" |
    grep . && fail "$list: an entry writable by group or others"
done
expect() {  # expect LIST MODE PATH [TARGET]
  local line
  line=$(awk -v p="$3" '$3 == p || $3 == p"/"' "$work/$1.list")
  [ -n "$line" ] || fail "$1: no $3"
  [ "${line%% *}" = "$2" ] || fail "$1: $3 is ${line%% *}, not $2"
  if [ $# -ge 4 ]; then [ "$(awk '{print $5}' <<<"$line")" = "$4" ] || fail "$1: $3 -> not $4: $line"; fi
}
expect client -rwxr-xr-x /opt/tarnwell/tarnwell
expect client -rwxr-xr-x /opt/tarnwell/tarnwell-accounts
expect client -rwxr-xr-x /opt/tarnwell/tarnwell-paper-check
expect client -rwxr-xr-x /opt/tarnwell/tarnwell-kiosk
expect client -rwxr-xr-x /opt/tarnwell/tarnwell-kiosk-session
expect client drwxr-xr-x /opt/tarnwell/res
expect client -rw-r--r-- /opt/tarnwell/res/Resource.dll
expect client drwxr-xr-x /opt/tarnwell/paper
expect client lrwxrwxrwx /opt/tarnwell/res/setup.xml ../../../etc/tarnwell/setup.xml
expect client lrwxrwxrwx /opt/tarnwell/res/accounts.xml ../../../etc/tarnwell/accounts.xml
expect client -rw-r--r-- /etc/tarnwell/setup.xml
expect client -rw-r----- /etc/tarnwell/accounts.xml
expect client -rw-r--r-- /etc/systemd/logind.conf.d/tarnwell-kiosk.conf
expect client -rw-r--r-- /etc/sysctl.d/60-tarnwell-kiosk.conf
expect client -rw-r--r-- /usr/share/wayland-sessions/tarnwell-kiosk.desktop
expect server -rwxr-xr-x /usr/sbin/tarnwell-commentary-server
expect server -rw-r--r-- /lib/systemd/system/tarnwell-commentary-server.service
expect server -rw-r--r-- /etc/default/tarnwell-commentary-server
grep -q ' /opt/tarnwell/res/log.txt\| /opt/tarnwell/res/papertemp.jpg' "$work/client.list" &&
  fail "the files the client writes are made by the package's configuration, not shipped over them"
dpkg-deb --ctrl-tarfile "$client_deb" | tar -xO ./conffiles >"$work/client.conffiles"
printf '%s\n' /etc/sysctl.d/60-tarnwell-kiosk.conf /etc/systemd/logind.conf.d/tarnwell-kiosk.conf \
  /etc/tarnwell/accounts.xml /etc/tarnwell/setup.xml | cmp -s - "$work/client.conffiles" ||
  fail "client conffiles: $(cat "$work/client.conffiles")"
[ "$(dpkg-deb --ctrl-tarfile "$server_deb" | tar -xO ./conffiles)" = /etc/default/tarnwell-commentary-server ] ||
  fail "server conffiles"
ok "file lists, owners, modes, links and conffiles"

# 3. Dependencies: what the binaries link, and what the client uses without linking.
client_deps=$(dpkg-deb -f "$client_deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for dep in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libxml2 libcurl4 libnettle8 libcrypt1 libx11-6 \
  fonts-noto-cjk dbus cage xwayland adduser; do
  grep -qx "$dep" <<<"$client_deps" || fail "tarnwell does not depend on $dep: $client_deps"
done
server_deps=$(dpkg-deb -f "$server_deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for dep in libc6 libmicrohttpd12 libsqlite3-0 libpq5 libxml2 adduser; do
  grep -qx "$dep" <<<"$server_deps" || fail "the server does not depend on $dep: $server_deps"
done
grep -qx 'libgtk-3-0\|libwebkit2gtk-4.1-0' <<<"$server_deps" && fail "the server depends on the GUI"
ok "dependencies"

# 4. lintian: no error and no warning that is not overridden (the overrides state why).
if command -v lintian >/dev/null 2>&1; then
  lintian --allow-root "$client_deb" "$server_deb" >"$work/lintian-plain.txt" 2>&1
  code=$?
  grep -E '^[EW]: ' "$work/lintian-plain.txt" && fail "lintian reports errors or warnings"
  [ $code -eq 0 ] || fail "lintian status $code: $(cat "$work/lintian-plain.txt")"
  lintian --allow-root --show-overrides "$client_deb" "$server_deb" >"$work/lintian.txt" 2>&1
  grep -qE '^O: tarnwell: dir-or-file-in-opt' "$work/lintian.txt" || fail "lintian's overrides were not read"
  echo "lintian, overridden:"; grep '^O: ' "$work/lintian.txt" | cut -d' ' -f2-3 | sort | uniq -c
  ok "lintian"
else
  fail "lintian is not installed (scripts/install-deps)"
fi

# 5. The unit, offline: its hardening, and its references where the binary's path exists.
unitroot=$work/unit
mkdir -p "$unitroot"
dpkg-deb -x "$server_deb" "$unitroot"
unit=$unitroot/lib/systemd/system/tarnwell-commentary-server.service
for setting in User=tarnwell-commentary NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes \
  StateDirectory=tarnwell-commentary ReadWritePaths=/var/lib/tarnwell-commentary \
  'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX' 'CapabilityBoundingSet=' \
  EnvironmentFile=-/etc/default/tarnwell-commentary-server; do
  grep -qxF "$setting" "$unit" || fail "the unit lacks $setting"
done
systemd-analyze security --offline=true --threshold=20 "$unit" >"$work/security.txt" 2>&1 ||
  fail "systemd-analyze security: $(tail -n 20 "$work/security.txt")"
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security.txt")
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e + 0 <= 2.0) }' ||
  fail "exposure $exposure is above 2.0: $(grep '✗' "$work/security.txt")"
# verify needs the targets the unit names: the host's own unit folder beside the package's.
cp -an /lib/systemd/system/. "$unitroot/lib/systemd/system/" 2>/dev/null
systemd-analyze verify --man=no --root="$unitroot" tarnwell-commentary-server.service >"$work/verify.txt" 2>&1 ||
  fail "systemd-analyze verify: $(cat "$work/verify.txt")"
ok "the unit (exposure $exposure; verified offline, not started: no systemd here)"

# 6. Install both into a root of their own, as on a workstation and a server.
root=$work/root
mkdir -p "$root/etc" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
: >"$root/var/lib/dpkg/status"
printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\n' >"$root/etc/group"
printf 'root:*:19000:0:99999:7:::\n' >"$root/etc/shadow"
printf 'root:*::\n' >"$root/etc/gshadow"
cp /etc/login.defs "$root/etc/login.defs" 2>/dev/null
dpkg_root() {
  dpkg --root="$root" --log="$work/dpkg.log" --force-script-chrootless --force-depends "$@" \
    </dev/null >>"$work/dpkg.out" 2>&1 || fail "dpkg $*: $(tail -n 20 "$work/dpkg.out")"
}
dpkg_root -i "$client_deb" "$server_deb"
opt=$root/opt/tarnwell
gid=$(awk -F: '$1 == "tarnwell" { print $3 }' "$root/etc/group")
[ -n "$gid" ] || fail "no group tarnwell"
server_uid=$(awk -F: '$1 == "tarnwell-commentary" { print $3 }' "$root/etc/passwd")
[ -n "$server_uid" ] && [ "$server_uid" -gt 0 ] && [ "$server_uid" -lt 1000 ] || fail "no system user"
for row in "res/log.txt 664 0:$gid" "res/papertemp.jpg 664 0:$gid" "res 755 0:0" "res/Resource.dll 644 0:0" \
  ". 755 0:0" "tarnwell 755 0:0"; do
  set -- $row
  [ "$(stat -c '%a %u:%g' "$opt/$1")" = "$2 $3" ] || fail "$1: $(stat -c '%a %u:%g' "$opt/$1"), not $2 $3"
done
[ "$(stat -L -c '%a %u:%g' "$opt/res/accounts.xml")" = "640 0:$gid" ] || fail "accounts.xml mode"
[ "$(stat -c '%a %u' "$root/var/lib/tarnwell-commentary")" = "750 $server_uid" ] || fail "state folder"
# The candidate writes the two files and nothing else of the installation.
as_candidate() { setpriv --reuid=$candidate --regid=$candidate --groups="$gid" "$@"; }
as_candidate sh -c "echo probe >>'$opt/res/log.txt' && : >'$opt/res/papertemp.jpg'" 2>/dev/null ||
  fail "the candidate cannot write the log and the picture file"
for attempt in "mv '$opt/res/Resource.dll' '$opt/res/x'" "rm -f '$opt/res/Resource.dll'" \
  "rm -f '$opt/res/setup.xml'" "echo x >>'$opt/res/setup.xml'" "echo x >>'$opt/res/accounts.xml'" \
  "echo x >'$opt/res/new'" "mv '$opt/res/log.txt' '$opt/res/x'" "echo x >>'$opt/tarnwell'" \
  "mkdir '$opt/paper/x'" "echo x >>'$root/etc/tarnwell/setup.xml'"; do
  as_candidate sh -c "$attempt" 2>/dev/null && fail "the candidate could: $attempt"
done
ok "installed under a root: group, system user, owners and modes; the candidate writes only the log and the picture file"

# 7. Set the workstation up with the installed tools, through the links.
printf 'demo123\n' | "$opt/tarnwell-accounts" "$opt" add demo >/dev/null || fail "accounts tool"
[ -L "$opt/res/accounts.xml" ] || fail "the accounts tool replaced the link"
grep -q 'name="demo"' "$root/etc/tarnwell/accounts.xml" || fail "account not in /etc/tarnwell"
[ "$(stat -c '%a %g' "$root/etc/tarnwell/accounts.xml")" = "640 $gid" ] || fail "accounts mode after the tool"
python3 "$source/scripts/demo-data/make-papers.py" "$opt/paper" >/dev/null || fail "papers"
"$opt/tarnwell-paper-check" "$opt/paper" >/dev/null || fail "the packaged paper check"

# 8. The packaged server with the unit's options, as its own user, on a free port.
OPTIONS=$(sed -n 's/^OPTIONS="\(.*\)"$/\1/p' "$root/etc/default/tarnwell-commentary-server")
[ -n "$OPTIONS" ] || fail "no OPTIONS in /etc/default/tarnwell-commentary-server"
grep -q -- '--listen 127.0.0.1:' <<<"$OPTIONS" || fail "the server does not listen on 127.0.0.1: $OPTIONS"
start_server() {
  local opts=${OPTIONS//127.0.0.1:8765/127.0.0.1:0}
  opts=${opts//\/var\/lib\//$root\/var\/lib\/}
  : >"$work/server.log"
  # shellcheck disable=SC2086
  (cd "$root/var/lib/tarnwell-commentary" && exec setpriv --reuid="$server_uid" --regid="$server_uid" \
    --clear-groups "$root/usr/sbin/tarnwell-commentary-server" $opts "$@") 2>"$work/server.log" &
  server=$!
  url=
  for _ in $(seq 200); do
    url=$(sed -n 's/^listening on \(http:[^ ]*\).*/\1/p' "$work/server.log")
    [ -n "$url" ] && break
    kill -0 $server 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$url" ] || fail "the server did not start: $(cat "$work/server.log")"
}
post() {
  curl -s --max-time 10 -H 'Content-Type: text/xml; charset=utf-8' --data-binary "$1" "$url"
}
# The moderation token as the README makes it: readable by root and the service's group only.
tokens=$root/etc/tarnwell-commentary
install -d -m 0750 -g "$server_uid" "$tokens"
(umask 027; head -c 32 /dev/urandom | base64 | tr -d '/+=\n' >"$tokens/admin-token")
chgrp "$server_uid" "$tokens/admin-token"
start_server --admin-token-file "$tokens/admin-token"
grep -q '^moderation page at ' "$work/server.log" || fail "no moderation page: $(cat "$work/server.log")"
[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 "${url%/commentary}/admin")" = 200 ] ||
  fail "the moderation page does not answer"
reply=$(post '<?xml version="1.0" encoding="UTF-8"?><Result qid="pkg-1" method="up" un="demo" note="kept over upgrades"/>')
grep -q 'result="1"' <<<"$reply" || fail "post: $reply"
[ "$(stat -c %u "$root/var/lib/tarnwell-commentary/commentary.sqlite3")" = "$server_uid" ] ||
  fail "the database is not the server user's"
kill $server; wait $server 2>/dev/null
ok "the packaged server as its user with the unit's options: a comment stored, the moderation page served with its token"

# 9. The unpacked client, as the candidate, starts to its login and signs in.
port_url=http://127.0.0.1:9/commentary
sed -i "s|commentary=\"[^\"]*\"|commentary=\"$port_url\" PasswordKeyPhrase=\"room-7\"|" "$root/etc/tarnwell/setup.xml"
: >"$opt/res/log.txt"
home=$work/home
mkdir -p "$home" && chown $candidate "$home"
run_client() {
  as_candidate env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" \
    dbus-run-session -- "$opt/tarnwell" >/dev/null 2>&1 &
  client=$!
  login=$(tw_find_window '^Tarnwell$' 60) || fail "no login window"
  # The keys go where the X focus is: the login takes it when it shows.
  tw_wait_focus "$login" 20 || fail "the login window did not take the keyboard focus"
}
run_client
xdotool type --delay 20 demo && xdotool key Tab && xdotool type --delay 20 demo123 && xdotool key Return
deadline=$((SECONDS + 60))
until tr -d '\r' <"$opt/res/log.txt" | grep -q '334:FS_HTML_START:'; do
  [ "$SECONDS" -lt "$deadline" ] || fail "no exam after signing in: $(tail -5 "$opt/res/log.txt")"
  sleep 0.1
done
kill $client; wait $client 2>/dev/null
ok "the unpacked client as the candidate: login window, signed in, exam started"

# 10. Upgrade both: settings, accounts, database and log stay.
echo "before the upgrade" >>"$opt/res/log.txt"
setup_before=$(cat "$root/etc/tarnwell/setup.xml")
dpkg_root -i "$(grep '/tarnwell_' "$work/v2.txt")" "$(grep '/tarnwell-commentary-server_' "$work/v2.txt")"
grep -q 'conffile' "$work/dpkg.out" && grep -qi 'prompt' "$work/dpkg.out" && fail "dpkg asked about a conffile"
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' tarnwell)" = 1.0.0~t2 ] || fail "not upgraded"
[ "$(cat "$root/etc/tarnwell/setup.xml")" = "$setup_before" ] || fail "the upgrade changed setup.xml"
grep -q 'name="demo"' "$root/etc/tarnwell/accounts.xml" || fail "the upgrade lost the account"
grep -q 'before the upgrade' "$opt/res/log.txt" || fail "the upgrade emptied the log"
[ "$(stat -c '%a %g' "$opt/res/log.txt")" = "664 $gid" ] || fail "log mode after the upgrade"
[ -L "$opt/res/setup.xml" ] && [ -L "$opt/res/accounts.xml" ] || fail "links after the upgrade"
ls "$root/etc/tarnwell/"*.dpkg-* 2>/dev/null && fail "the upgrade left .dpkg- files"
start_server
reply=$(post '<?xml version="1.0" encoding="UTF-8"?><Result qid="pkg-1" method="down" un="demo"/>')
grep -q 'kept over upgrades' <<<"$reply" || fail "the upgrade lost the comment: $reply"
kill $server; wait $server 2>/dev/null
ok "upgrade keeps settings, accounts, database and log"

# 11. Remove keeps settings, papers, log and database; purge takes all that is the packages'.
dpkg_root -r tarnwell tarnwell-commentary-server
[ -e "$opt/tarnwell" ] || [ -e "$root/usr/sbin/tarnwell-commentary-server" ] && fail "programs left after remove"
[ -f "$root/etc/tarnwell/setup.xml" ] && [ -f "$root/etc/default/tarnwell-commentary-server" ] || fail "remove took the settings"
[ -f "$root/var/lib/tarnwell-commentary/commentary.sqlite3" ] || fail "remove took the database"
dpkg_root -P tarnwell tarnwell-commentary-server
[ -e "$root/etc/tarnwell" ] && fail "purge left /etc/tarnwell"
[ -e "$root/etc/default/tarnwell-commentary-server" ] && fail "purge left the server's options"
[ -e "$root/var/lib/tarnwell-commentary" ] && fail "purge left the database"
left=$(cd "$root" && find opt lib usr etc/systemd etc/sysctl.d -mindepth 1 2>/dev/null | grep -v '^opt/tarnwell/paper' |
  grep -v '^opt/tarnwell$')
[ -z "$left" ] || fail "purge left: $left"
ok "remove keeps settings, log, papers and database; purge leaves only the operator's papers"
echo "$passed passed, 0 failed"
