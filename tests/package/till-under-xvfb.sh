#!/usr/bin/env bash
# Runs inside xvfb-run as the shop's user: starts the installed till in the folder $1,
# waits for its login window, and with "$2" = local presses "登陆" (local mode) and waits
# for the greeting that follows the opened database. Prints the login window's id. The till's output goes to $HOME/till.out.
set -euo pipefail
cd "$1"
data="${XDG_DATA_HOME:-$HOME/.local/share}/tallyo"
QT_LOGGING_RULES=tallyo.shown=true tallyo >"$HOME/till.out" 2>&1 &
till=$!
trap 'kill "$till" 2>/dev/null || true; wait "$till" 2>/dev/null || true' EXIT
# The login window: borderless, 753x490, titled Tallyo; the main window stays hidden until the login.
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Tallyo$' | head -n 1)
[ -n "$wid" ] || { echo "no login window" >&2; exit 1; }
echo "$wid"
if [ "${2:-}" = local ]; then
  # "登陆" (btn1): panel at (338, 37), the button at (69, 326) in it, 250x58.
  xdotool mousemove --window "$wid" 532 392 click 1
  # The greeting comes once the database is open.
  for _ in $(seq 600); do
    grep -q 'Tallyo已启动' "$HOME/till.out" && break
    sleep 0.1
  done
  grep -q 'Tallyo已启动' "$HOME/till.out" || { echo "no greeting after the login" >&2; exit 1; }
fi
