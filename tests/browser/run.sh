#!/bin/sh
# Runs the panel's browser test: node, puppeteer-core (npm ci in this
# folder) and Chromium are needed. Without one of them the test is skipped
# (status 77) with the reason, except under CI=true, where it fails.
here=$(dirname "$0")
missing=""
command -v node >/dev/null 2>&1 || missing="node is not installed"
[ -n "$missing" ] || [ -x "${CHROMIUM_PROGRAM:-}" ] || missing="chromium is not installed"
[ -n "$missing" ] || [ -d "$here/node_modules/puppeteer-core" ] ||
    missing="puppeteer-core is not installed: run npm ci in $here"
if [ -n "$missing" ]; then
    echo "panel browser test: $missing"
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
fi
exec node "$here/panel_browser.js"
