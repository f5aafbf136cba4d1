#!/usr/bin/env bash
# The window wait of the end-to-end scripts while other windows come and go all the time (as
# dialogs and page processes do): it finds the window every time, and gives up on one that
# never comes at its deadline.
#   window_wait.sh BUILD SOURCE
set -u
build=$1
source=$2
if [ -z "${DISPLAY:-}" ]; then exec "$source/scripts/with-xvfb" bash "$0" "$@"; fi
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null' EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$source/tests/real/lib/windows.sh"
: "$build"

python=
for py in python3 /usr/bin/python3; do
  if "$py" -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null; then python=$py; break; fi
done
[ -n "$python" ] || fail "no Python with the GTK bindings (python3-gi)"

# Thirty windows made and destroyed every few milliseconds, and the one looked for among them.
"$python" - <<'PY' &
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, GLib
windows = []
def churn():
    for window in windows:
        window.destroy()
    windows.clear()
    for _ in range(30):
        window = Gtk.Window(title="churn")
        window.show()
        windows.append(window)
    return True
target = Gtk.Window(title="Tarnwell")
target.show()
GLib.timeout_add(5, churn)
Gtk.main()
PY

tw_find_window '^Tarnwell$' 30 >/dev/null || fail "the window never showed"
for i in $(seq 40); do
  id=$(tw_find_window '^Tarnwell$' 10) || fail "lookup $i did not find the window among the churn"
  [ -n "$id" ] || fail "lookup $i gave no id"
done
echo "ok: 40 lookups among windows that come and go ($SECONDS s)"

start=$SECONDS
if tw_find_window '^Nothing of the kind$' 2 >/dev/null; then fail "found a window that does not exist"; fi
[ $((SECONDS - start)) -ge 1 ] && [ $((SECONDS - start)) -le 5 ] || fail "gave up after $((SECONDS - start)) s, not at its deadline"
echo "ok: a window that never comes is given up at the deadline"
