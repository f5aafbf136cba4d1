# The opening of the client's end-to-end scripts, sourced first as
#   . "$(dirname "$0")/lib/e2e_start.sh"
# by a script run as SCRIPT BUILD SOURCE: sets `build` and `source`, runs the script again on
# a private X server (of size $tw_screen when the script set it) and then takes the shared
# steps (common.sh).
set -u
build=$1
source=$2
# Always on a private X server: the keys typed here must never reach another desktop.
if [ -z "${TW_E2E_DISPLAY:-}" ]; then
  TW_E2E_DISPLAY=1 exec "$source/scripts/with-xvfb" ${tw_screen:+--size "$tw_screen"} bash "$0" "$@"
fi
. "$source/tests/real/lib/common.sh"
