#!/usr/bin/env bash
# The resources embedded in the built fifo-depth-test.exe, read back from the file: the
# application manifest (resource 1 of type RT_MANIFEST, the one Windows reads when it
# starts the program) and the version information that Explorer shows, and the GUI
# subsystem. A manifest that is not well-formed XML stops the program from starting on
# Windows, so it is parsed, not searched as text.
#
# Usage: window_resources_test.sh EXE VERSION RC_COMPILER OBJDUMP
# VERSION is the project's version (1.2.3); the file and product versions must be it.
# Needs wrestool (icoutils) and xmllint (libxml2-utils); scripts/test-windows installs them.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 EXE VERSION RC_COMPILER OBJDUMP" >&2; exit 2; }
exe=$1
version=$2
rc=$3
objdump=$4

failures=0
check() {  # check NAME ACTUAL EXPECTED
    if [ "$2" = "$3" ]; then
        echo "ok    $1"
    else
        echo "FAIL  $1: got '$2', expected '$3'"
        failures=$((failures + 1))
    fi
}

for tool in wrestool xmllint "$rc" "$objdump"; do
    command -v "$tool" >/dev/null || { echo "FAIL  $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The manifest.
check "one manifest, resource 1 of type 24" \
    "$(wrestool -l --type=24 "$exe" | sed -n 's/.*--type=24 --name=\([^ ]*\) .*/\1/p' | tr '\n' ' ')" "1 "
wrestool -x --raw --type=24 --name=1 "$exe" >"$work/manifest.xml"
if xmllint --noout "$work/manifest.xml" 2>"$work/xmllint.err"; then
    echo "ok    the manifest is well-formed XML"
else
    echo "FAIL  the manifest is not well-formed XML:"
    cat "$work/xmllint.err"
    exit 1
fi
xpath() {
    xmllint --xpath "$1" "$work/manifest.xml"
}
windows_settings_2005=http://schemas.microsoft.com/SMI/2005/WindowsSettings
windows_settings_2016=http://schemas.microsoft.com/SMI/2016/WindowsSettings
check "per-monitor DPI awareness v2, per-monitor where v2 does not exist" \
    "$(xpath "string(//*[local-name()='dpiAwareness' and namespace-uri()='$windows_settings_2016'])")" \
    "PerMonitorV2, PerMonitor"
check "per-monitor DPI awareness on systems before Windows 10 1607" \
    "$(xpath "string(//*[local-name()='dpiAware' and namespace-uri()='$windows_settings_2005'])")" \
    "true/pm"
check "common controls version 6" \
    "$(xpath "count(//*[local-name()='dependency']/*[local-name()='dependentAssembly']/*[local-name()='assemblyIdentity'][@type='win32' and @name='Microsoft.Windows.Common-Controls' and @version='6.0.0.0' and @publicKeyToken='6595b64144ccf1df' and @processorArchitecture='*'])")" \
    "1"
execution_level="//*[local-name()='trustInfo']//*[local-name()='requestedExecutionLevel']"
check "runs as the invoking user" "$(xpath "string($execution_level/@level)")" "asInvoker"
check "no user-interface access" "$(xpath "string($execution_level/@uiAccess)")" "false"
supported=$(xpath "//*[local-name()='compatibility' and namespace-uri()='urn:schemas-microsoft-com:compatibility.v1']//*[local-name()='supportedOS']/@Id" |
    sed 's/.*Id="\([^"]*\)".*/\1/' | sort | tr '\n' ' ')
# Vista, 7, 8, 8.1, 10 and 11.
expected_supported=$(printf '%s\n' \
    '{e2011457-1546-43c5-a5fe-008deee3d3f0}' \
    '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' \
    '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' \
    '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' \
    '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' | sort | tr '\n' ' ')
check "supported systems" "$supported" "$expected_supported"

# The version information, as the resource compiler reads it back.
"$rc" -i "$exe" -O rc >"$work/resources.rc"
version_line() {  # the first line that starts with $1, blanks squeezed
    sed -n "s/^ *$1 */$1 /p" "$work/resources.rc" | head -n 1 | tr -s ' '
}
IFS=. read -r major minor patch <<<"$version"
check "file version" "$(version_line FILEVERSION)" "FILEVERSION $major, $minor, $patch, 0"
check "product version" "$(version_line PRODUCTVERSION)" "PRODUCTVERSION $major, $minor, $patch, 0"
check "file system: VOS_NT_WINDOWS32" "$(version_line FILEOS)" "FILEOS 0x40004"
check "file type: VFT_APP" "$(version_line FILETYPE)" "FILETYPE 0x1"
check "translation: US English, Unicode" "$(version_line 'VALUE "Translation",')" \
    'VALUE "Translation", 0x409, 1200'
while IFS='|' read -r key value; do
    check "$key" "$(version_line "VALUE \"$key\",")" "VALUE \"$key\", \"$value\""
done <<EOF
CompanyName|Mirvak
FileDescription|Mirvak FIFO Depth eTest
FileVersion|$major.$minor.$patch.0
InternalName|fifo-depth-test
OriginalFilename|fifo-depth-test.exe
ProductName|Mirvak FIFO Depth eTest
ProductVersion|$major.$minor.$patch.0
EOF

# A window program: no console window opens beside it.
check "GUI subsystem" "$("$objdump" -p "$exe" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//p')" \
    "(Windows GUI)"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "all resource checks passed"
