#!/usr/bin/env bash
# The systemd unit of fifo-depth-report --watch (packaging/), as systemd reads it:
# `systemd-analyze verify` on a copy that runs the built program in place of the
# installed one must say nothing and succeed (an unknown key, a bad value or a command
# that is not there is said), and the command line the unit gives must be one that the
# program takes (a folder that is not there: status 2 and its message, no usage error).
#
# Usage: unit_file_test.sh UNIT_FILE REPORT_PROGRAM
# systemd-analyze comes with Debian's systemd package, which scripts/setup does not
# install for this: without it the test says so and is skipped (status 77).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 UNIT_FILE REPORT_PROGRAM" >&2; exit 2; }
unit=$1
program=$2
installed=/usr/bin/fifo-depth-report

if ! command -v systemd-analyze >/dev/null; then
    echo "SKIPPED: no systemd-analyze on this machine (Debian's systemd package); the unit" \
        "file $unit is not verified"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ "$(grep -c "^ExecStart=$installed " "$unit")" -eq 1 ] ||
    { echo "FAIL  the unit's ExecStart does not run $installed"; exit 1; }
sed "s|^ExecStart=$installed |ExecStart=$program |" "$unit" >"$work/$(basename "$unit")"
set +e
said=$(systemd-analyze verify "$work/$(basename "$unit")" 2>&1)
status=$?
set -e
if [ $status -ne 0 ] || [ -n "$said" ]; then
    echo "FAIL  systemd-analyze verify: status $status"
    echo "$said"
    exit 1
fi
echo "ok    systemd-analyze verify"

# The unit's command line, with a URL and a folder in place of its variables.
args=$(sed -n "s|^ExecStart=$installed ||p" "$unit")
args=${args//'${FIFO_DB_URL}'/sqlite:$work/results.db}
args=${args//'${FIFO_RECORDS}'/$work/no-such-folder}
set +e
# shellcheck disable=SC2086 # the unit's arguments, split as systemd splits them
said=$("$program" $args 2>&1)
status=$?
set -e
expected="fifo-depth-report: $work/no-such-folder: no such folder"
if [ $status -ne 2 ] || [ "$said" != "$expected" ]; then
    echo "FAIL  the unit's command line: status $status, said:"
    echo "$said"
    exit 1
fi
echo "ok    the unit's command line is the program's"
