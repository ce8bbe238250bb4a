# The Windows kit: Qt's qtbase, libcurl (Schannel), md4c and SQLite cross-built with MinGW-w64 from
# Debian's own source packages, installed into one prefix outside the work tree. Sourced by
# scripts/windows.sh; the kit folder's name carries a hash of this file, so a change here builds a
# new kit and never mixes with an old one.

WINKIT_QT_VERSION=6.4.2+dfsg-10
WINKIT_CURL_VERSION=7.88.1-10+deb12u15
WINKIT_MD4C_VERSION=0.4.8-1
WINKIT_SQLITE_VERSION=3.40.1-2+deb12u2
WINKIT_HTTPLIB_VERSION=0.11.4+ds-1+deb12u1
WINKIT_TRIPLET=x86_64-w64-mingw32

# What the kit and the Windows build need on top of the Linux build's packages.
WINKIT_PACKAGES=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 nsis zip unzip xvfb xauth openbox
  fonts-wqy-microhei qt6-translations-l10n dpkg-dev tcl ninja-build cmake patch xz-utils
)

winkit_dir() {
  local here
  here=$(dirname "${BASH_SOURCE[0]}")
  local hash
  hash=$(sha256sum "$here/windows-kit.sh" | cut -c1-12)
  echo "${ZORVANE_WINKIT:-$HOME/.cache/zorvane/winkit-$hash}"
}

winkit_ready() { [ -f "$(winkit_dir)/stamp" ]; }

# MinGW's posix thread model is the one std::thread needs; Debian ships it as a separate compiler.
winkit_select_posix() {
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  local tool
  for tool in gcc g++; do
    if ! "$WINKIT_TRIPLET-$tool" -v 2>&1 | grep -q 'Thread model: posix'; then
      "${sudo[@]}" update-alternatives --set "$WINKIT_TRIPLET-$tool" \
        "/usr/bin/$WINKIT_TRIPLET-$tool-posix"
    fi
  done
}

# Writes the CMake toolchain file for the cross build into the kit.
winkit_toolchain() {
  local kit=$1
  cat >"$kit/toolchain.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $WINKIT_TRIPLET-gcc-posix)
set(CMAKE_CXX_COMPILER $WINKIT_TRIPLET-g++-posix)
set(CMAKE_RC_COMPILER $WINKIT_TRIPLET-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$WINKIT_TRIPLET $kit)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} $kit/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
TOOLCHAIN
}

# A private apt configuration with deb-src entries made from the machine's own deb entries, so
# `apt-get source` works without touching the machine's sources or its package lists.
winkit_apt() {
  local dir=$1
  mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
  : >"$dir/sources.list"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$dir/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$dir/sources.list"
  done
  WINKIT_APT=(apt-get -o "Dir::Etc::SourceList=$dir/sources.list"
    -o "Dir::Etc::SourceParts=$dir/sources.list.d" -o "Dir::State::Lists=$dir/lists"
    -o "Dir::Cache=$dir/cache" -o "APT::Sandbox::User=root")
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" "${WINKIT_APT[@]}" update -qq
}

# Downloads one source package (signed index, checksummed files) into the current folder.
winkit_fetch() {
  local name=$1 version=$2
  "${WINKIT_APT[@]}" source --download-only -qq "$name=$version" || true
  ls "${name}_${version%-*}"*.orig.tar.* >/dev/null 2>&1 || {
    echo "Could not download the source of $name $version" >&2
    return 1
  }
}

winkit_build_qt() {
  local kit=$1 work=$2 jobs=$3
  (
    cd "$work"
    winkit_fetch qt6-base "$WINKIT_QT_VERSION"
    rm -rf qtbase-src qt-build
    dpkg-source --skip-patches -x qt6-base_"$WINKIT_QT_VERSION".dsc qtbase-src >/dev/null
    mkdir qt-build
    cd qt-build
    ../qtbase-src/configure -prefix "$kit" -release -shared -xplatform win32-g++ \
      -device-option CROSS_COMPILE="$WINKIT_TRIPLET-" -qt-host-path /usr \
      -nomake examples -nomake tests -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype \
      -qt-harfbuzz -qt-doubleconversion -no-opengl -no-openssl -no-icu -dbus-runtime \
      -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml \
      -no-feature-tabletevent -no-feature-vulkan -no-feature-direct2d1_1 \
      -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$kit/toolchain.cmake" -DQT_HOST_PATH=/usr \
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$work/qt-configure.log" 2>&1
    cmake --build . --parallel "$jobs" >"$work/qt-build.log" 2>&1
    cmake --install . >"$work/qt-install.log" 2>&1
  )
}

winkit_build_curl() {
  local kit=$1 work=$2 jobs=$3
  (
    cd "$work"
    winkit_fetch curl "$WINKIT_CURL_VERSION"
    rm -rf curl-src curl-build
    dpkg-source --skip-patches -x curl_"$WINKIT_CURL_VERSION".dsc curl-src >/dev/null
    cd curl-src
    # Debian's patches, less the ones that build its GnuTLS and NSS flavours.
    local p
    while read -r p _; do
      case $p in '' | '#'* | *90_gnutls* | *99_nss*) continue ;; esac
      patch -p1 -s <"debian/patches/$p"
    done <debian/patches/series
    cmake -S . -B ../curl-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$kit/toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$kit" -DBUILD_SHARED_LIBS=ON \
      -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
      -DCURL_ZLIB=ON -DUSE_WIN32_IDN=ON -DENABLE_UNICODE=ON -DCURL_USE_LIBSSH2=OFF \
      -DCURL_USE_LIBPSL=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
      -DUSE_LIBIDN2=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF \
      >"$work/curl-configure.log" 2>&1
    cmake --build ../curl-build --parallel "$jobs" >"$work/curl-build.log" 2>&1
    cmake --install ../curl-build >"$work/curl-install.log" 2>&1
  )
}

winkit_build_md4c() {
  local kit=$1 work=$2 jobs=$3
  (
    cd "$work"
    winkit_fetch md4c "$WINKIT_MD4C_VERSION"
    # The mirror serves the original tarball only; it is all the build needs.
    rm -rf md4c-src md4c-build
    mkdir md4c-src
    tar -xf md4c_"${WINKIT_MD4C_VERSION%-*}".orig.tar.* -C md4c-src --strip-components=1
    cmake -S md4c-src -B md4c-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$kit/toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$kit" -DBUILD_SHARED_LIBS=ON \
      >"$work/md4c-configure.log" 2>&1
    cmake --build md4c-build --parallel "$jobs" --target md4c md4c-html >"$work/md4c-build.log" 2>&1
    cmake --install md4c-build >"$work/md4c-install.log" 2>&1 || true
  )
}

winkit_build_sqlite() {
  local kit=$1 work=$2 jobs=$3
  (
    cd "$work"
    winkit_fetch sqlite3 "$WINKIT_SQLITE_VERSION"
    rm -rf sqlite-src sqlite-build
    dpkg-source --skip-patches -x sqlite3_"$WINKIT_SQLITE_VERSION".dsc sqlite-src >/dev/null
    # The amalgamation is generated by a native build (its generators run here), then compiled
    # for Windows into sqlite3.dll with the options Debian's own build uses for the library.
    mkdir sqlite-build
    cd sqlite-build
    ../sqlite-src/configure --disable-tcl >"$work/sqlite-configure.log" 2>&1
    make sqlite3.c >"$work/sqlite-build.log" 2>&1
    local version=${WINKIT_SQLITE_VERSION%-*}
    mkdir -p "$kit/bin" "$kit/lib/pkgconfig" "$kit/include"
    "$WINKIT_TRIPLET-gcc-posix" -O2 -shared -o "$kit/bin/sqlite3.dll" \
      -Wl,--out-implib,"$kit/lib/libsqlite3.dll.a" -DSQLITE_API='__declspec(dllexport)' \
      -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS5 \
      -DSQLITE_ENABLE_JSON1 -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_MATH_FUNCTIONS \
      -DSQLITE_SECURE_DELETE sqlite3.c >>"$work/sqlite-build.log" 2>&1
    cp sqlite3.h sqlite3ext.h "$kit/include/"
    cat >"$kit/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$kit
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
PC
  )
}

# Header-only libraries: nlohmann-json as the machine's package installs it, and cpp-httplib from
# its source (Debian's binary package is a compiled library whose header holds declarations
# only). Both go into the kit so the cross build never reads the machine's /usr/include.
winkit_build_headers() {
  local kit=$1 work=$2
  (
    cd "$work"
    mkdir -p "$kit/include" "$kit/share/cmake" "$kit/lib/pkgconfig"
    rm -rf "$kit/include/nlohmann" "$kit/share/cmake/nlohmann_json"
    cp -r /usr/include/nlohmann "$kit/include/"
    cp -r /usr/share/cmake/nlohmann_json "$kit/share/cmake/"
    winkit_fetch cpp-httplib "$WINKIT_HTTPLIB_VERSION"
    rm -rf httplib-src
    dpkg-source -x cpp-httplib_"$WINKIT_HTTPLIB_VERSION".dsc httplib-src >/dev/null
    cp httplib-src/httplib.h "$kit/include/"
    cat >"$kit/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$kit
includedir=\${prefix}/include

Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library (header-only)
Version: ${WINKIT_HTTPLIB_VERSION%%+*}
Libs: -lws2_32
Cflags: -I\${includedir}
PC
  )
}

#   winkit_build    builds the kit unless its stamp is there
winkit_build() {
  local kit
  kit=$(winkit_dir)
  if winkit_ready; then
    echo "Windows kit: $kit (cached)"
    return 0
  fi
  winkit_select_posix
  local jobs=${ZORVANE_WINKIT_JOBS:-$(nproc)}
  local work="$kit.work"
  mkdir -p "$kit" "$work"
  echo "Building the Windows kit into $kit (logs in $work)"
  winkit_toolchain "$kit"
  winkit_apt "$work/apt"
  local part
  for part in qt curl md4c sqlite headers; do
    if [ ! -f "$work/done-$part" ]; then
      echo "  $part"
      if ! "winkit_build_$part" "$kit" "$work" "$jobs"; then
        echo "Building $part failed; see the logs in $work" >&2
        return 1
      fi
      touch "$work/done-$part"
    fi
  done
  # Qt's Chinese translations ship beside the program.
  mkdir -p "$kit/translations"
  cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$kit/translations/"
  find "$kit/bin" "$kit/plugins" -name '*.dll' -exec "$WINKIT_TRIPLET-strip" --strip-unneeded {} +
  date -u +%FT%TZ >"$kit/stamp"
  rm -rf "$work"
  echo "Windows kit ready: $kit"
}
