# Waiting for a window of the X server the test runs on. Sourced by the end-to-end scripts
# and the start-up bench.
#
# `xdotool search --sync` gives up as soon as a window vanishes while it walks the window
# tree (a dialog closing, a page process starting, the login dialog giving way to the frame),
# so one search is never trusted: it is asked again until the deadline.

# tw_find_window NAME [SECONDS]: prints the id of the first shown window whose name matches
# the pattern NAME, as soon as there is one; fails when there is none after SECONDS (30).
tw_find_window() {
  local name=$1 limit=${2:-30} ids deadline
  deadline=$((SECONDS + limit))
  while :; do
    ids=$(xdotool search --onlyvisible --name "$name" 2>/dev/null) || ids=
    if [ -n "$ids" ]; then
      printf '%s\n' "$ids" | head -1
      return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# tw_find_client_window PID NAME [SECONDS]: as tw_find_window, but only a window of process
# PID: a window of a client stopped just before may still be listed for a moment.
tw_find_client_window() {
  local pid=$1 name=$2 limit=${3:-30} ids id deadline
  deadline=$((SECONDS + limit))
  while :; do
    ids=$(xdotool search --onlyvisible --name "$name" 2>/dev/null) || ids=
    for id in $ids; do
      if [ "$(xdotool getwindowpid "$id" 2>/dev/null)" = "$pid" ]; then
        echo "$id"
        return 0
      fi
    done
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# tw_wait_focus WID [SECONDS] [force]: until the window WID has the keyboard focus, so that
# keys sent next reach it; with "force" the focus is asked for again on each try.
tw_wait_focus() {
  local wid=$1 limit=${2:-10} force=${3:-} deadline
  deadline=$((SECONDS + limit))
  while :; do
    [ -n "$force" ] && xdotool windowfocus "$wid" 2>/dev/null
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# tw_wait_no_client_window PID [SECONDS]: until no shown window belongs to process PID.
tw_wait_no_client_window() {
  local pid=$1 limit=${2:-10} id deadline
  deadline=$((SECONDS + limit))
  while :; do
    local shown=
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      [ "$(xdotool getwindowpid "$id" 2>/dev/null)" = "$pid" ] && shown=1 && break
    done
    [ -z "$shown" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
