#!/usr/bin/env bash
# Builds the Debian package from a finished build tree with scripts/package.sh and checks
# it: the files it installs (and nothing else, no simulator), its dependencies, its desktop
# entry and AppStream file, and that the packed program answers --version.
#   tests/package/check_package.sh <build-dir>
set -euo pipefail
build=$(cd "${1:?usage: check_package.sh <build-dir>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

deb=$(ZORVANE_PACKAGE_BUILD="$build" "$root/scripts/package.sh" "$work/dist" | tail -n 1)
[ -f "$deb" ] || fail "no package written"
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ "$(basename "$deb")" = "zorvane_${version}_${arch}.deb" ] || fail "package named $(basename "$deb")"

# Files, without folders.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort >"$work/files"
required=(
  /usr/bin/zorvane
  /usr/share/applications/zorvane.desktop
  /usr/share/icons/hicolor/16x16/apps/zorvane.png
  /usr/share/icons/hicolor/32x32/apps/zorvane.png
  /usr/share/icons/hicolor/48x48/apps/zorvane.png
  /usr/share/icons/hicolor/64x64/apps/zorvane.png
  /usr/share/icons/hicolor/128x128/apps/zorvane.png
  /usr/share/icons/hicolor/256x256/apps/zorvane.png
  /usr/share/icons/hicolor/scalable/apps/zorvane.svg
  /usr/share/metainfo/zorvane.metainfo.xml
)
optional=(/usr/bin/zorvane-cli)
for file in "${required[@]}"; do
  grep -qxF "$file" "$work/files" || fail "$file missing from the package"
done
while read -r file; do
  printf '%s\n' "${required[@]}" "${optional[@]}" | grep -qxF "$file" || fail "unexpected file in the package: $file"
done <"$work/files"
if grep -q sim "$work/files"; then fail "the simulator is in the package"; fi

# Dependencies: the linked libraries and what is loaded at run time.
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6core6 libqt6gui6 libqt6widgets6 libqt6keychain1 libsqlite3-0 libcurl4 libmd4c0 qt6-qpa-plugins \
  qt6-translations-l10n fonts-wqy-microhei; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done

dpkg-deb -x "$deb" "$work/root"
desktop=$work/root/usr/share/applications/zorvane.desktop
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
for line in 'Name=Zorvane' 'Exec=zorvane' 'Icon=zorvane' 'Categories=Office;Finance;'; do
  grep -qxF "$line" "$desktop" || fail "desktop entry lacks $line"
done
grep -q '^GenericName=.*[^ -~]' "$desktop" || fail "desktop entry lacks a Chinese generic name"
grep -q '^Comment=.*[^ -~]' "$desktop" || fail "desktop entry lacks a Chinese comment"

# AppStream: errors fail; the component id "zorvane" (not reverse-DNS) is a known warning.
appstreamcli validate --no-net --no-color "$work/root/usr/share/metainfo/zorvane.metainfo.xml" >"$work/appstream" 2>&1 || true
if grep -q '^E:' "$work/appstream"; then
  cat "$work/appstream" >&2
  fail "AppStream file has errors"
fi
grep -q "release version=\"$version\"" "$work/root/usr/share/metainfo/zorvane.metainfo.xml" || fail "AppStream release is not $version"

# No path of the build machine in a packed program (UTF-8 or UTF-16): anyone who could
# create that folder later could plant a configuration there.
for program in "$work"/root/usr/bin/*; do
  for path in "$root" "$build"; do
    if grep -qaF "$path" "$program"; then fail "$(basename "$program") holds the path $path"; fi
    if perl -0777 -ne 'BEGIN { $p = join "\0", split //, shift; $p .= "\0" } exit(index($_, $p) >= 0 ? 0 : 1)' \
        "$path" "$program"; then
      fail "$(basename "$program") holds the path $path (UTF-16)"
    fi
  done
done

# The packed program runs (it needs no display and no configuration for this).
answer=$(HOME="$work/home" XDG_CONFIG_HOME="$work/config" "$work/root/usr/bin/zorvane" --version)
[ "$answer" = "Zorvane $version" ] || fail "--version answered: $answer"
[ ! -e "$work/config" ] || fail "--version touched the configuration"

echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, $(wc -l <"$work/files") files"
dpkg-deb -f "$deb" Depends
cat "$work/files"
