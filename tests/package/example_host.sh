#!/usr/bin/env bash
# tests/package/example_host.sh <sdk folder> <32|64>
#
# Builds examples/host as a consumer does, out of the source tree (a copy in a
# scratch folder), with the SDK's mingw-w64 toolchain file of that bitness and
# nothing but the SDK folder to find the package in, and runs it under Wine in
# the caller's prefix (WINEPREFIX and DISPLAY exported by the caller, where
# the product and the scene components of that bitness are usable). Wine's
# output goes through a file, never the caller's pipe. Exits non-zero with
# the reason on failure.
set -euo pipefail

fail() { printf 'example_host: %s\n' "$*" >&2; exit 1; }

[ $# -eq 2 ] || fail "usage: tests/package/example_host.sh <sdk folder> <32|64>"
SDK=$1 BITS=$2
case "$BITS" in
    32) machine=i686 format=pei-i386 ;;
    64) machine=x86_64 format=pei-x86-64 ;;
    *) fail "bitness must be 32 or 64, not '$BITS'" ;;
esac
[ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX is not set"
[ -n "${DISPLAY:-}" ] || fail "DISPLAY is not set"
SDK=$(cd "$SDK" && pwd) || fail "no SDK folder $1"
toolchain=$SDK/lib/cmake/OVSceneGraph/toolchain-$machine-mingw.cmake
[ -f "$toolchain" ] || fail "$toolchain is missing"
SOURCE=$(cd "$(dirname "$0")/../../examples/host" && pwd)
TOOLS=$(cd "$(dirname "$0")/../../tools" && pwd)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ovsg-example-host.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cp -r "$SOURCE" "$WORK/host"

# Configured and built as a consumer would; the logs are printed on failure.
if ! cmake -S "$WORK/host" -B "$WORK/build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$SDK" >"$WORK/configure.log" 2>&1; then
    cat "$WORK/configure.log" >&2
    fail "the $BITS-bit example host does not configure against $SDK"
fi
if ! cmake --build "$WORK/build" >"$WORK/build.log" 2>&1; then
    cat "$WORK/build.log" >&2
    fail "the $BITS-bit example host does not build against $SDK"
fi
program=$WORK/build/ovsg_example_host.exe
[ -f "$program" ] || fail "the build wrote no $program"

# The program is of the asked bitness, and a COM host does not import the
# module: COM loads it when the object is created.
headers=$("$machine-w64-mingw32-objdump" -p "$program")
[[ $headers == *"file format $format"* ]] || fail "the example host is not a $format program"
if grep -qi 'DLL Name: OVSceneGraph.dll' <<<"$headers"; then
    fail "the example host imports OVSceneGraph.dll at load time; a COM host must not"
fi

status=0
(cd "$WORK/build" && "$TOOLS/wine-start" ./ovsg_example_host.exe) >"$WORK/run.log" 2>&1 </dev/null || status=$?
tr -d '\r' <"$WORK/run.log"
[ "$status" -eq 0 ] || fail "the $BITS-bit example host failed under Wine (exit $status)"
grep -q 'example host: success' "$WORK/run.log" || fail "the $BITS-bit example host did not report success"
echo "example_host: the $BITS-bit example host built against $SDK and ran"
