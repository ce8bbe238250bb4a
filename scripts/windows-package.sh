# Packs a Windows build: the NSIS installer and the portable zip. Sourced by
# scripts/windows.sh package.
#   windows_package <kit> <build-dir> <out-dir>

windows_package() {
  local kit=$1 build=$2 out=$3
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  local work
  work=$(mktemp -d)
  local stage="$work/Zorvane"
  mkdir -p "$stage"
  cp "$build/bin/zorvane.exe" "$build/bin/zorvane-cli.exe" resources/favicon.ico "$stage/"
  stage_runtime "$kit" "$stage"
  rm -f "$stage/Qt6Test.dll"
  find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec "$WINKIT_TRIPLET-strip" --strip-unneeded {} +

  local size_kb
  size_kb=$(du -sk "$stage" | cut -f1)
  local setup="$out/zorvane-$version-windows-x64-setup.exe"
  makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" -DSIZE_KB="$size_kb" \
    packaging/windows/zorvane.nsi
  # The portable copy keeps its settings beside the program: the marker file says so.
  : >"$stage/portable"
  local zip="$out/zorvane-$version-windows-x64.zip"
  rm -f "$zip"
  (cd "$work" && zip -qr -9 "$zip" Zorvane)
  rm -rf "$work"
  ls -l "$setup" "$zip"
}
