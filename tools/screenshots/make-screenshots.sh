#!/usr/bin/env bash
# Pictures of every tab of the main window after a search, in Chinese and in
# English, for the documentation: starts a virtual X display and simulated
# modules, runs torvix once per tab and language with --screenshot and writes
#   docs/screenshots/main-window-{zh,en}.png     (Configuration tab)
#   docs/screenshots/function-test-{zh,en}.png
#   docs/screenshots/system-info-{zh,en}.png
#   docs/screenshots/smart-config-{zh,en}.png    (a module of the smart-configuration model)
#   docs/screenshots/advanced-dialog-{zh,en}.png (the plain model's advanced
#   settings) and advanced-dialog-extended-{zh,en}.png (model 8's)
# Usage: tools/screenshots/make-screenshots.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$root/docs/screenshots"
for program in torvix modsim advance-dialog-shot; do
  [ -x "$build/bin/$program" ] || { echo "missing $build/bin/$program: build it first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is needed (package xvfb)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number, chosen by the server itself.
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"

"$build/bin/modsim" --link "$work/module0" --mac ACCF23000001 >/dev/null &
pids+=($!)
"$build/bin/modsim" --link "$work/module1" --mac ACCF2300A1B2 >/dev/null &
pids+=($!)
# A module of the smart-configuration model: its tabs differ.
"$build/bin/modsim" --link "$work/module9" --mac ACCF23000009 --version "H1.00.00.0001,G1.01.00" >/dev/null &
pids+=($!)
for link in module0 module1 module9; do
  for _ in $(seq 50); do [ -e "$work/$link" ] && break; sleep 0.1; done
done
ports="$(readlink -f "$work/module0"):$(readlink -f "$work/module1")"
smart="$(readlink -f "$work/module9")"

mkdir -p "$out"
for language in zh en; do
  run="$work/run-$language"
  mkdir -p "$run"
  printf '[NormalSet]\r\nLanguage=%s\r\n[ComSet]\r\nComEn=1\r\n' "$([ $language = en ] && echo 1 || echo 0)" >"$run/user.ini"
  (cd "$run" && DISPLAY="$display" TORVIX_PORTS="$ports" timeout 60 "$build/bin/torvix" --screenshot "$out/main-window-$language.png")
  echo "wrote $out/main-window-$language.png"
  # The second tab of a module on a port is the Function Test page.
  (cd "$run" && DISPLAY="$display" TORVIX_PORTS="$ports" timeout 60 "$build/bin/torvix" --tab 1 --screenshot "$out/function-test-$language.png")
  echo "wrote $out/function-test-$language.png"
  (cd "$run" && DISPLAY="$display" TORVIX_PORTS="$ports" timeout 60 "$build/bin/torvix" --tab 2 --screenshot "$out/system-info-$language.png")
  echo "wrote $out/system-info-$language.png"
  (cd "$run" && DISPLAY="$display" TORVIX_PORTS="$smart" timeout 60 "$build/bin/torvix" --tab 0 --screenshot "$out/smart-config-$language.png")
  echo "wrote $out/smart-config-$language.png"
  DISPLAY="$display" "$build/bin/advance-dialog-shot" 0 "$language" "$out/advanced-dialog-$language.png"
  DISPLAY="$display" "$build/bin/advance-dialog-shot" 5 "$language" "$out/advanced-dialog-extended-$language.png"
  echo "wrote $out/advanced-dialog-$language.png, advanced-dialog-extended-$language.png"
done
