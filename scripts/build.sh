# Configures and builds one build tree; sourced by run.sh, test.sh and bench.sh.
#   zorvane_build <build-dir> <cmake args...>
zorvane_build() {
  local dir=$1
  shift
  local launcher=()
  # A compiler cache, when the machine has one, makes rebuilds in several checkouts cheap.
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$PWD"
  fi
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  # With Ninja, AUTOMOC does not notice a header newly picked up by a source glob in an
  # existing tree; dropping its stamps makes it scan again (only changed files are moc'ed).
  rm -f "$dir"/src/*_autogen/timestamp
  cmake --build "$dir"
}
