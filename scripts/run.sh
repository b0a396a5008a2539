#!/usr/bin/env bash
# Installs what is missing, builds, and starts Letterloom. On a machine
# without a display it starts a virtual display and serves it over VNC on
# 127.0.0.1 only (port 5900, or LETTERLOOM_VNC_PORT), and says how to reach it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
program="$root/build/app/letterloom"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

port="${LETTERLOOM_VNC_PORT:-5900}"
screen=":$(( 90 + RANDOM % 100 ))"
Xvfb "$screen" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
x11vnc=""
cleanup() { [ -n "$x11vnc" ] && kill "$x11vnc" 2>/dev/null; kill "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${screen#:}" ] && break; sleep 0.1; done
x11vnc -display "$screen" -localhost -rfbport "$port" -forever -shared -nopw -quiet >/dev/null 2>&1 &
x11vnc=$!
cat <<NOTE
No display was found, so Letterloom runs on the virtual display $screen.
Reach it with a VNC viewer at 127.0.0.1:$port (it listens on this machine only;
from elsewhere, tunnel it: ssh -L $port:127.0.0.1:$port this-machine).
Close the program (Cancel, then Yes) to stop it.
NOTE
DISPLAY="$screen" "$program" "$@"
