#!/usr/bin/env bash
# Builds what is missing and starts Torvix on a simulated module, so the tool
# can be tried without hardware. The simulated module lives on a
# pseudo-terminal whose path is printed and offered in the port list.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target modsim torvix-cli $( [ -d pc/app/ui ] && ls pc/app/ui/CMakeLists.txt >/dev/null 2>&1 && echo torvix )

rundir=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$rundir"' EXIT
build/bin/modsim --link "$rundir/module0" --transcript "$rundir/transcript.log" &
for _ in $(seq 50); do [ -e "$rundir/module0" ] && break; sleep 0.1; done
port=$(readlink -f "$rundir/module0")
echo "Simulated module on $port (transcript: $rundir/transcript.log)"

if [ -x build/bin/torvix ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  TORVIX_PORTS="$port" build/bin/torvix "$@"
else
  build/bin/torvix-cli --port "$port" --baud 115200 version || true
  build/bin/torvix-cli --port "$port" --baud 115200 refresh 2>/dev/null \
    || for verb in SSID ENCRY KEY NIP UART ATM WPRT CHL; do
         printf '%s: ' "$verb"; build/bin/torvix-cli --port "$port" --baud 115200 get "$verb" || true
       done
fi
