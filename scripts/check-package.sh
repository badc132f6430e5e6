#!/usr/bin/env bash
# Builds the Debian package of the default build and checks it: lintian shows
# no error and the package holds the programs, the desktop entry, the icon and
# the udev rule.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset default --target package
deb=$(ls -t build/torvix_*.deb | head -n 1)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
contents=$(dpkg -c "$deb")
for file in ./usr/bin/torvix ./usr/bin/torvix-cli ./usr/share/applications/torvix.desktop \
            ./usr/share/icons/hicolor/scalable/apps/torvix.svg ./usr/lib/udev/rules.d/60-torvix-usb.rules \
            ./usr/share/doc/torvix/copyright ./usr/share/doc/torvix/changelog.gz; do
  grep -q " $file\$" <<<"$contents" || { echo "missing from the package: $file"; exit 1; }
done
# Errors fail the check; warnings are printed for the reader.
lintian --tag-display-limit 0 "$deb" | tee build/lintian.txt || true
if grep -q '^E:' build/lintian.txt; then
  echo "lintian reports errors"
  exit 1
fi
echo "package checked"
