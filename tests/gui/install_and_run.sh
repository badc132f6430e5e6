#!/bin/sh
# Installs the build into a temporary prefix, checks what landed where, then
# runs the installed torvix (offscreen) against the modsim program on a real
# pseudo-terminal: it searches, saves a picture of its window and closes,
# writing user.ini in its current directory.
# Usage: install_and_run.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
modsim_pid=
trap '[ -n "$modsim_pid" ] && kill "$modsim_pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/torvix bin/torvix-cli share/applications/torvix.desktop share/icons/hicolor/scalable/apps/torvix.svg; do
  [ -f "$work/prefix/$file" ] || fail "$file not installed"
done
[ -x "$work/prefix/bin/torvix" ] || fail "torvix not executable"
if [ -f "$(dirname "$0")/../../pc/res/udev/60-torvix-usb.rules" ]; then
  [ -f "$work/prefix/lib/udev/rules.d/60-torvix-usb.rules" ] || fail "udev rule not installed"
fi
desktop="$work/prefix/share/applications/torvix.desktop"
for key in '^\[Desktop Entry\]$' '^Type=Application$' '^Name=Torvix$' '^Exec=torvix$' '^Icon=torvix$'; do
  grep -q "$key" "$desktop" || fail "desktop entry lacks $key"
done

"$build/bin/modsim" --link "$work/module" --mac ACCF2300BEEF >"$work/modsim.out" &
modsim_pid=$!
i=0
while [ ! -e "$work/module" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
[ -e "$work/module" ] || fail "modsim did not start"
mkdir "$work/run"
(cd "$work/run" && QT_QPA_PLATFORM=offscreen TORVIX_PORTS="$(readlink -f "$work/module")" \
   timeout 60 "$work/prefix/bin/torvix" --screenshot "$work/window.png") || fail "torvix failed"
head -c 8 "$work/window.png" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' || fail "no PNG written"
grep -q 'Language=0' "$work/run/user.ini" || fail "user.ini not written at exit"
echo "installed and ran"
