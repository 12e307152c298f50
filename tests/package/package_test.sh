#!/usr/bin/env bash
# Builds the Debian package from this build folder's install rules (cpack -G DEB) and checks
# it: its name, its run-time dependencies (computed by dpkg-shlibdeps, plus the GStreamer
# plug-ins and the caption font), its files (binary, .desktop entry, icons at their sizes,
# AppStream metainfo, manual page, copyright, changelog), and the verdicts of
# desktop-file-validate, appstreamcli validate --no-net and lintian (no errors; warnings shown).
#   package_test.sh BUILD_DIR [DEB]   (with DEB: check that package instead of building one)
# QUORVEX_PACKAGE_TOOLKIT (gtk3 or gtk4, default gtk3) is the backend the build chose: the
# package must need its GTK and WebKit and not the other backend's.
set -uo pipefail
build=$(cd "$1" && pwd)
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ -n ${2:-} ]]; then
  mkdir -p "$work/out" && cp "$2" "$work/out/"
else
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "package: cpack failed"; exit 1; }
fi
deb="$work/out/quorvex_0.1.0_amd64.deb"
[[ -f $deb ]] || { ls "$work/out"; echo "package: no quorvex_0.1.0_amd64.deb"; exit 1; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# 1. Control fields.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case ${QUORVEX_PACKAGE_TOOLKIT:-gtk3} in
  gtk4) toolkit_libs=(libgtk-4-1 libwebkitgtk-6.0-4) other_libs=(libgtk-3-0 libwebkit2gtk-4.1-0) ;;
  *) toolkit_libs=(libgtk-3-0 libwebkit2gtk-4.1-0) other_libs=(libgtk-4-1 libwebkitgtk-6.0-4) ;;
esac
for unwanted in "${other_libs[@]}"; do
  grep -qE "(^|, )$unwanted( |,|$)" <<<"$depends" && fail "Depends names the other backend's $unwanted"
done
for needed in "${toolkit_libs[@]}" libbrotli1 libc6 libstdc++6 \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad \
  gstreamer1.0-plugins-ugly gstreamer1.0-libav \
  "fonts-urw-base35 | fonts-liberation2"; do
  grep -qF "$needed" <<<"$depends" || fail "Depends lacks $needed"
done
[[ $(dpkg-deb -f "$deb" Package) == quorvex && $(dpkg-deb -f "$deb" Version) == 0.1.0 &&
  $(dpkg-deb -f "$deb" Architecture) == amd64 ]] || fail "package name, version or architecture"

# 2. Files, owned by root.
dpkg-deb -x "$deb" "$work/root"
listing=$(dpkg-deb -c "$deb")
for file in usr/bin/quorvex usr/share/applications/com.quorvex.desktop.desktop \
  usr/share/metainfo/com.quorvex.desktop.metainfo.xml usr/share/man/man1/quorvex.1.gz \
  usr/share/doc/quorvex/copyright usr/share/doc/quorvex/changelog.gz; do
  [[ -f "$work/root/$file" ]] || fail "the package lacks /$file"
done
for size in 32 128 256; do
  icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/com.quorvex.desktop.png"
  file "$icon" 2>/dev/null | grep -q "$size x $size" || fail "no ${size}x${size} icon of that size"
done
grep -v ' root/root ' <<<"$listing" && fail "files not owned by root"
[[ -x "$work/root/usr/bin/quorvex" ]] && "$work/root/usr/bin/quorvex" --version | grep -qx "Quorvex 0.1.0" ||
  fail "the packaged binary does not answer --version"

# 3. The validators.
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$work/root/usr/share/applications/com.quorvex.desktop.desktop" >"$work/dfv" 2>&1 ||
    fail "desktop-file-validate"
  echo "desktop-file-validate: $(grep -c . "$work/dfv") lines"; cat "$work/dfv"
else
  echo "package: SKIPPED desktop-file-validate: not installed (scripts/setup.sh installs desktop-file-utils)"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$work/root/usr/share/metainfo/com.quorvex.desktop.metainfo.xml" ||
    fail "appstreamcli validate"
else
  echo "package: SKIPPED appstreamcli: not installed (scripts/setup.sh installs appstream)"
fi
if command -v lintian >/dev/null; then
  lintian --allow-root --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1
  echo "lintian:"; cat "$work/lintian"
  grep -q '^E: ' "$work/lintian" && fail "lintian reports errors"
else
  echo "package: SKIPPED lintian: not installed (scripts/setup.sh installs it)"
fi

if (( failures == 0 )); then echo "package: passed"; else echo "package: $failures failed"; fi
exit $(( failures > 0 ))
