#!/usr/bin/env bash
# The written-down layout, checked against the tree: the README's "Layout" names every source
# file of host/ (as `name.cpp`, `name.h` or `name.*`), page/README.md's table names every file
# of page/src/, and the portable core includes no GTK, GLib, GIO, GDK, WebKit or GStreamer
# header. Prints what is missing and fails; changes nothing.
set -uo pipefail
cd "$(dirname "$0")/.."
failed=0

layout=$(awk '/^## Layout/ {on = 1; next} on && /^## / {exit} on' README.md)
while read -r file; do
  name=${file##*/} stem=${name%.*} ext=${name##*.}
  if ! grep -Eq "(^|[^A-Za-z0-9_])${stem}\.(\*|${ext})([^A-Za-z0-9_]|$)" <<<"$layout"; then
    echo "layout: README.md's Layout does not name $file"
    failed=1
  fi
done < <(git ls-files 'host/*.cpp' 'host/*.h' 'host/*.js' 'host/*.c' | sort)

page_table=$(grep -E '^\|' page/README.md)
while read -r file; do
  if ! grep -Fq "\`${file#page/}\`" <<<"$page_table"; then
    echo "layout: page/README.md's table does not name $file"
    failed=1
  fi
done < <(git ls-files 'page/src/*' | sort)

# The core is plain C++ over POSIX: the toolkit and media libraries stay in their folders.
core=(host/app host/bridge host/files host/fonts host/media host/pictures host/process host/project
      host/video host/support)
if grep -rnE '#include <(gtk|gdk|glib|gio|webkit|webkit2|gst|jsc|libsoup)[^>]*>' "${core[@]}"; then
  echo "layout: the core includes a toolkit or media library header (above)"
  failed=1
fi

(( failed == 0 )) && echo "layout: every source file is listed, and the core is toolkit-free"
exit $failed
