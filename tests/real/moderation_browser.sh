#!/usr/bin/env bash
# The moderation page in a real browser (Debian's chromium driven by chromedriver through
# python3-selenium) on its own X server, against the real commentary server on 127.0.0.1.
# Screenshots of each screen: $build/screenshots/moderation/.
#   moderation_browser.sh BUILD SOURCE
set -u
build=$1
source=$2
if [ -z "${DISPLAY:-}" ]; then exec "$source/scripts/with-xvfb" --size 1280x1000 bash "$0" "$@"; fi
# Debian's selenium belongs to the system's python, which need not be the first on PATH.
exec /usr/bin/python3 "$source/tests/real/lib/moderation_browser.py" "$build"
