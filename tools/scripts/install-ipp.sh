#!/usr/bin/env bash
# Installs Intel IPP (the pip wheels ipp, ipp-devel and ipp-include) into a private virtual
# environment under <folder> (default build/_deps/ipp), for the IPP FFT plug-in. Nothing goes into
# the system. Runs once per folder: a later call only checks the stamp. Every build folder of the
# work tree (normal and sanitizer builds) shares the one installation.
#
#   install-ipp.sh [<folder>]
#
# The wheels carry lib<name>.so.12 only, while IPP's CPU dispatcher opens lib<name><cpu>.so.12.1:
# the script adds those links.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
DEST="${1:-$ROOT/build/_deps/ipp}"
VERSION="${WAVORA_IPP_VERSION:-2026.1.0}"
STAMP="$DEST/installed-$VERSION.stamp"

mkdir -p "$DEST"
exec 9>"$DEST/.lock"
flock 9

if [ -f "$STAMP" ]; then
  exit 0
fi

echo "Installing Intel IPP $VERSION into $DEST"
rm -rf "$DEST/venv"
python3 -m venv "$DEST/venv"
"$DEST/venv/bin/python" -m pip install --disable-pip-version-check --no-cache-dir -q \
  "ipp==$VERSION" "ipp-devel==$VERSION" "ipp-include==$VERSION"

LIB="$DEST/venv/lib"
for library in "$LIB"/libipp*.so.12; do
  ln -sf "$(basename "$library")" "$library.1"
done
for needed in libippi.so.12 libippcore.so.12 ipp/ippi.h; do
  if [ ! -e "$LIB/$needed" ] && [ ! -e "$DEST/venv/include/$needed" ]; then
    echo "Intel IPP installation in $DEST lacks $needed" >&2
    exit 1
  fi
done
touch "$STAMP"
echo "Intel IPP installed."
