# Configures and builds one build tree; sourced by run.sh, test.sh and bench.sh.
#   zorvane_build <build-dir> <cmake args...>
zorvane_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  # With Ninja, AUTOMOC does not notice a header newly picked up by a source glob in an
  # existing tree; dropping its stamps makes it scan again (only changed files are moc'ed).
  rm -f "$dir"/src/*_autogen/timestamp
  cmake --build "$dir"
}
