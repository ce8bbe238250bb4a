#!/usr/bin/env bash
# The API key one program saves through the credential store is read back by a program
# started after Wine itself has stopped and started again (as Windows is rebooted): the
# Credential Manager must keep it on disk, not in a running process.
#   key_after_wine_restart.sh <tst_credential_store.exe> <wine-run.sh>
set -uo pipefail
test_program=$1
wine_run=$2
wineserver=/usr/lib/wine/wineserver

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ZORVANE_TEST_SERVICE="ZorvaneTest-restart-$$"
# A Windows program reaches the Unix file system through drive Z:.
export ZORVANE_TEST_SETTINGS="Z:$scratch/ui_settings.json"

# Runs one child test function; it must pass, not skip.
child() {
  local mode=$1 function=$2 output
  output=$(ZORVANE_TEST_CHILD=$mode timeout 60 "$wine_run" "$test_program" "$function" 2>&1)
  local status=$?
  if [ $status -ne 0 ] || ! grep -q "^PASS   : .*$function" <<<"$output" || grep -q "^SKIP   : " <<<"$output"; then
    echo "$output"
    echo "FAIL: $function (status $status)"
    exit 1
  fi
  echo "PASS: $function"
}

child save_key child_save_key
if grep -q "sk-" "$scratch/ui_settings.json"; then
  echo "FAIL: the key is in the settings file"
  exit 1
fi
# Every Wine process has ended; wait until the server has written the prefix out and
# stopped, so the next program meets a fresh one.
timeout 60 "$wineserver" -w || { echo "FAIL: wineserver did not stop"; exit 1; }
child read_saved_key child_read_saved_key
