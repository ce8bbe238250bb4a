# Installs the Debian packages the project needs, quietly and only when missing.
# Sourced by run.sh and test.sh.

ZORVANE_PACKAGES=(
  cmake ninja-build g++ pkg-config ccache clang-format clang-tidy
  qt6-base-dev qt6-base-dev-tools qtkeychain-qt6-dev libxcb1-dev
  nlohmann-json3-dev libcurl4-openssl-dev libmd4c-dev libcpp-httplib-dev libbenchmark-dev libsqlite3-dev
  xvfb xauth dbus gnome-keyring libsecret-tools imagemagick xdotool trayer xcompmgr
  openbox dunst x11-utils qt6-translations-l10n
  fonts-wqy-microhei ca-certificates
)

# What building and checking the Debian package needs besides (scripts/package.sh, the
# package test): dpkg-shlibdeps, desktop-file-validate, appstreamcli.
ZORVANE_PACKAGE_TOOLS=(dpkg-dev desktop-file-utils appstream)

#   install_deps [package...]    the project's packages, or the ones named
install_deps() {
  local wanted=("${ZORVANE_PACKAGES[@]}")
  [ $# -gt 0 ] && wanted=("$@")
  local missing=()
  local pkg
  for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}
