# Shared steps of the client's end-to-end scripts: a test installation with a commentary
# server, the client started and driven by real key presses and pointer clicks (xdotool),
# the pages read from outside through the accessibility bus (page.py), the log, screenshots.
# Sourced by the end-to-end scripts (through lib/e2e_start.sh) and the memory bench after
# they have set `build` and `source`.
# Everything is written below $work, except screenshots ($build/screenshots/<name>/).

set -u
lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$lib/windows.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-e2e.XXXXXX")
export XDG_CONFIG_HOME=$work/profile
export XDG_CACHE_HOME=$work/cache
passed=0
client=
server=

tw_cleanup() {
  [ -n "$client" ] && kill "$client" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  [ -n "$client" ] && wait "$client" 2>/dev/null
  [ -n "$server" ] && wait "$server" 2>/dev/null
  # TW_KEEP_WORK=1 keeps the installation, the log and the server's database for a look.
  if [ -n "${TW_KEEP_WORK:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap tw_cleanup EXIT

fail() {
  echo "FAIL: $*"
  if [ -n "${dir:-}" ] && [ -f "$dir/res/log.txt" ]; then
    echo "--- last lines of the client's log"
    tw_log | tail -15
  fi
  if [ -n "${shots:-}" ]; then
    tw_shot "failure"
    echo "--- screen at the failure: $shots/failure.png"
    [ -f "$work/client.out" ] && cp "$work/client.out" "$shots/failure-client-output.txt"
    if [ -n "${python:-}" ]; then
      page dump >"$shots/failure-page.txt" 2>&1
      echo "--- its newest page, as read: $shots/failure-page.txt"
    fi
  fi
  exit 1
}
ok() { passed=$((passed + 1)); echo "ok: $* ($SECONDS s)"; }

# A Python with the GObject bindings for AT-SPI; page.py needs it.
tw_find_python() {
  local py
  for py in python3 /usr/bin/python3; do
    if "$py" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null; then
      echo "$py"
      return 0
    fi
  done
  return 1
}

tw_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Lays out the installation in $dir; the commentary address points at $port.
tw_install() {
  port=$(tw_free_port)
  url="http://127.0.0.1:$port/commentary"
  dir=$work/inst
  "$source/scripts/make-installation" "$build" "$dir" "$url" >/dev/null || fail "installation"
}

tw_start_server() {
  "$dir/tarnwell-commentary-server" --listen "127.0.0.1:$port" --database "$work/commentary.sqlite3" \
    --path /commentary 2>"$work/server.log" &
  server=$!
  local i
  for i in $(seq 100); do
    curl -s -o /dev/null "$url" -d '<Result/>' && return 0
    sleep 0.1
  done
  fail "commentary server did not answer on $url"
}

# tw_post_comment QID USER NOTE: stores one comment as another candidate would.
tw_post_comment() {
  printf '<?xml version="1.0" encoding="UTF-8"?><Result qid="%s" method="up" un="%s" note="%s"/>' "$1" "$2" "$3" |
    curl -s -H 'Content-Type: text/xml; charset=utf-8' --data-binary @- "$url" | grep -q 'result="1"' ||
    fail "seeding a comment for $1"
}

# The accessibility bus of this session, started before the client so that the client
# registers with it on start-up; page.py and the client both use this address.
tw_start_a11y() {
  python=$(tw_find_python) || fail "no Python with the AT-SPI bindings (python3-gi, gir1.2-atspi-2.0)"
  local address
  address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ')
  [ -n "$address" ] || fail "no accessibility bus (at-spi2-core)"
  export AT_SPI_BUS_ADDRESS=$address
  page docs >/dev/null 2>&1  # brings up the registry
}

page() { "$python" -W ignore "$lib/page.py" "$@"; }

# Starts the client; with "a11y" its pages are readable through page.py.
tw_start_client() {
  : >"$dir/res/log.txt"
  if [ "${1:-}" = a11y ]; then
    env -u NO_AT_BRIDGE "$dir/tarnwell" >"$work/client.out" 2>&1 &
  else
    "$dir/tarnwell" >"$work/client.out" 2>&1 &
  fi
  client=$!
  # Its own window: one of a client stopped just before may still be listed for a moment.
  local login
  login=$(tw_find_client_window "$client" '^Tarnwell$' 60) || fail "no login window"
  # The login takes the keyboard focus itself; the keys a script sends next need it.
  tw_wait_focus "$login" 20 || fail "the login window did not take the keyboard focus"
}

tw_alive() { kill -0 "$client" 2>/dev/null || fail "the client has ended (exit $(wait "$client"; echo $?))"; }

# The log as UTF-8 text without CR.
tw_log() { iconv -f GB18030 -t UTF-8 "$dir/res/log.txt" 2>/dev/null | tr -d '\r'; }

# tw_wait_log TEXT [COUNT] [SECONDS]: until the log holds TEXT on at least COUNT lines.
tw_wait_log() {
  local text=$1 count=${2:-1} limit=${3:-20} start=$SECONDS
  while [ "$(tw_log | grep -cF -- "$text")" -lt "$count" ]; do
    tw_alive
    [ $((SECONDS - start)) -lt "$limit" ] || fail "log has not '$text' ${count}x after ${limit}s"
    sleep 0.05
  done
}

tw_log_count() { tw_log | grep -cF -- "$1"; }

# Windows of the client on screen: the frame (or the login dialog) and any dialogs over it.
tw_windows() { xdotool search --onlyvisible --class tarnwell 2>/dev/null | wc -l; }

# tw_wait_windows N: until exactly N of the client's windows are shown.
tw_wait_windows() {
  local n=$1 limit=${2:-15} start=$SECONDS
  while [ "$(tw_windows)" -ne "$n" ]; do
    tw_alive
    [ $((SECONDS - start)) -lt "$limit" ] || fail "expected $n windows, have $(tw_windows)"
    sleep 0.05
  done
}

# tw_wait_page TITLE [ID]: until the newest shown page has that title (and, given, element ID).
tw_wait_page() {
  local title=$1 id=${2:-} start=$SECONDS
  page wait "$title" 20 || fail "page '$title' not shown"
  if [ -n "$id" ]; then
    until page center "$id" >/dev/null 2>&1; do
      [ $((SECONDS - start)) -lt 20 ] || fail "page '$title' has no element '$id'"
      sleep 0.05
    done
  fi
}

# tw_wait_question TITLE ID TEXT: until the question page shows TEXT, a text of the next
# question itself: the questions of a section share their page's title and ids, and a key
# pressed before the next question has its page does nothing (or opens a dialog over a page
# still on its way).
tw_wait_question() {
  tw_wait_page "$1" "$2"
  tw_until 20 "the question page does not show '$3'" tw_page_has "$3"
}

# tw_confirm_to_first_question: from the start page (its log line seen) by the confirm key
# through seat, details and notes, then the single-choice prompt, until only the frame is left.
tw_confirm_to_first_question() {
  local state
  for state in "337:FS_HTML_SEAT:" "340:FS_HTML_INFO:" "348:FS_HTML_NOTIFY:"; do
    sleep 0.5
    tw_key y
    tw_wait_log "$state"
  done
  sleep 0.5
  tw_key y
  tw_wait_windows 2
  sleep 0.5
  tw_key y
  tw_wait_windows 1
}

# tw_confirm_missing_sections: on a paper of single-choice questions only, after its last
# question was left: each prompt of the missing sections in turn (a prompt opens at once
# after the one before: the state's line tells), the empty choose page, and the hand-in
# prompt, each by the confirm key.
tw_confirm_missing_sections() {
  local state
  for state in "360:FS_HTML_MUL_ASK:" "366:FS_HTML_SHARE_SING_ASK:" "376:FS_HTML_SELECTING:"; do
    tw_wait_windows 2
    sleep 0.5
    tw_key y
    tw_wait_log "$state"
  done
  tw_wait_windows 1
  sleep 0.5
  tw_key y
  tw_wait_log "382:FS_HTML_SHARE_SING_ASK:"
  tw_wait_windows 2
  sleep 0.5
  tw_key y
}

# tw_click ID [N]: a pointer click on the centre of the Nth element with that id of the newest page.
tw_click() {
  local at
  at=$(page center "$1" "${2:-0}") || fail "no element '$1' to click"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}

tw_key() { xdotool key --delay 60 "$@"; }

# tw_checked ID...: "1"/"0" per option input of the newest page.
tw_checked() { page checked "$@"; }

# tw_until SECONDS WHAT COMMAND...: until COMMAND succeeds; the page fills and its
# accessibility tree follows a little after the log line that announced it.
tw_until() {
  local limit=$1 what=$2 start=$SECONDS
  shift 2
  until "$@"; do
    tw_alive
    [ $((SECONDS - start)) -lt "$limit" ] || fail "$what"
    sleep 0.1
  done
}

tw_checked_is() { [ "$(tw_checked "${@:2}")" = "$1" ]; }

# tw_expect_checked "1 0 0" ID...: the options' checked states, as the candidate sees them.
tw_expect_checked() {
  local want=$1
  shift
  tw_until 5 "options $* checked '$(tw_checked "$@")', expected '$want'" tw_checked_is "$want" "$@"
}

# tw_page_has TEXT: the newest page shows TEXT (a whole text of one element, or part of one).
tw_page_has() { page text | grep -qF -- "$1"; }

# tw_expect_text TEXT: the newest page shows TEXT, soon.
tw_expect_text() { tw_until 5 "page '$(page docs | tail -1)' does not show '$1'" tw_page_has "$1"; }

# tw_expect_no_element ID: the newest page has no shown element with that id (hidden ones are
# not in the accessibility tree).
tw_no_element() { ! page center "$1" >/dev/null 2>&1; }
tw_has_element() { page center "$1" >/dev/null 2>&1; }

tw_shot() {
  mkdir -p "$shots"
  import -window root "$shots/$1.png" 2>/dev/null
}

# VmRSS in kB of a process.
tw_rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# The client's page processes.
tw_web_processes() { pgrep -P "$client" -f WebKitWebProcess; }

# The colour of a review card's left border on row Y of a screenshot: "ok" (green) for a
# question scored right, "bad" (red) for one scored wrong. The verdict words themselves sit in
# a flex box, whose text WebKit leaves out of the accessibility tree.
tw_border_colour() {
  convert "$1" -crop "80x1+0+$2" txt:- 2>/dev/null | awk -F'[(),]' '
    NR > 1 { r = $3 + 0; g = $4 + 0
      if (g - r > 60) { print "ok"; exit } if (r - g > 60) { print "bad"; exit } }' | head -1
}

# The result review as the candidate sees it, scrolling down as needed: one line per question,
# its verdict ("ok", "bad"; "unseen" when the page cannot be scrolled down to it) and the
# letters marked chosen, e.g. "bad AD".
tw_review() {
  local n i=0 x y chosen colour fresh=0 last_y= shot=$work/review.png
  n=$(page review | wc -l)
  while [ "$i" -lt "$n" ]; do
    read -r x y chosen <<<"$(page review | sed -n "$((i + 1))p")"
    if [ "$y" -gt 990 ]; then
      if [ "$y" = "$last_y" ]; then  # the wheel moved nothing
        echo "unseen $chosen"
        i=$((i + 1))
        continue
      fi
      last_y=$y
      xdotool mousemove 640 520 click --repeat 3 --delay 40 5
      fresh=0
      sleep 0.4
      continue
    fi
    [ "$y" -ge 60 ] || fail "review question $((i + 1)) is above the screen"
    [ "$fresh" -eq 1 ] || { import -window root "$shot"; fresh=1; }
    colour=$(tw_border_colour "$shot" "$y")
    echo "${colour:-none} $chosen"
    i=$((i + 1))
  done
  # Back to the top of the review, where a candidate starts reading.
  xdotool mousemove 640 520 click --repeat 40 --delay 20 4
  sleep 0.4
}
