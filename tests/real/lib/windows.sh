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
