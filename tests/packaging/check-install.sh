#!/usr/bin/env bash
# Installs the build into a scratch folder and checks what a desktop needs:
# the command, the program with its help file, a valid desktop entry, the
# icon and valid AppStream metadata.
set -euo pipefail
build="$1"
dest="$(mktemp -d)"
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
root="$dest/usr"
test -L "$root/bin/letterloom"
test "$(readlink "$root/bin/letterloom")" = "../lib/letterloom/letterloom"
test -x "$root/lib/letterloom/letterloom"
test -s "$root/lib/letterloom/Letterloom.chm"
desktop-file-validate "$root/share/applications/org.tallowmere.Letterloom.desktop"
test -s "$root/share/icons/hicolor/scalable/apps/org.tallowmere.Letterloom.svg"
appstreamcli validate --no-net --pedantic "$root/share/metainfo/org.tallowmere.Letterloom.metainfo.xml" >/dev/null ||
  appstreamcli validate --no-net "$root/share/metainfo/org.tallowmere.Letterloom.metainfo.xml"
echo "installation checked"
