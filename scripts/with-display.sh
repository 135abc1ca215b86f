#!/usr/bin/env bash
# Runs a command in a virtual X server and a session bus of its own, as the end-to-end tests and the
# window benchmarks need. Xvfb picks a free display number itself (-displayfd), so several commands
# can run side by side; the private bus keeps their application instances apart.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 command [argument...]" >&2
  exit 2
fi

coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null; }
xvfb_pid=$XVFB_PID
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT
if ! read -r -t 30 display <&"${XVFB[0]}"; then
  echo "$0: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11
# Software rendering in a throwaway server: no shader cache to keep, no accessibility bus to start.
export MESA_SHADER_CACHE_DISABLE=true
export GTK_A11Y=none NO_AT_BRIDGE=1

status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
