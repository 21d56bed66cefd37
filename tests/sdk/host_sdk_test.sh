#!/usr/bin/env bash
# host_sdk_test.sh <32-bit tree> <64-bit tree>
#
# The host SDK as a consumer meets it: laid out by tools/make-sdk, moved to a
# folder whose name has spaces and parentheses (as Program Files has), and
# used from there with nothing of the source tree:
#  - the layout, and import libraries that name OVSceneGraph.dll and every
#    export (32-bit entry points with their __stdcall decoration);
#  - a consumer that does not build for Windows, or asks for another major
#    version, is refused with a clear message;
#  - in a scratch Wine prefix of its own, with the product and the demo
#    components registered for both bitnesses, the example host builds and
#    runs (tests/package/example_host.sh), and a C host that calls the
#    exports through libOVSceneGraph.dll.a (mingw-w64) finds the module's own
#    exports, and one linked by lld-link with OVSceneGraph.lib, as Microsoft's
#    linker links, reaches the COM entry points.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: host_sdk_test.sh <32-bit tree> <64-bit tree>" >&2; exit 2; }
TREE32=$(cd "$1" && pwd)
TREE64=$(cd "$2" && pwd)
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
: "${DISPLAY:?DISPLAY must be exported (the run script does)}"

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/ovsg-host-sdk.XXXXXX")
PREFIX=""
failures=0
cleanup() {
    if [ -n "$PREFIX" ]; then WINEPREFIX=$PREFIX wineserver -k >/dev/null 2>&1 || true; fi
    rm -rf "$SCRATCH"
}
trap cleanup EXIT
fail() { printf 'FAILED: %s\n' "$*"; failures=$((failures + 1)); }
pass() { printf 'ok: %s\n' "$*"; }

# --- the layout ---------------------------------------------------------------
"$ROOT/tools/make-sdk" "$TREE32" "$TREE64" "$SCRATCH/staging" >"$SCRATCH/make-sdk.log" 2>&1 \
    || { cat "$SCRATCH/make-sdk.log"; echo "FAILED: tools/make-sdk"; exit 1; }
SDK="$SCRATCH/Program Files (x86)/OVSceneGraph SDK"
mkdir -p "$(dirname "$SDK")"
mv "$SCRATCH/staging" "$SDK"

for file in README.md include/OVSceneGraph.h include/OVSceneGraph_i.c include/OVSceneGraph.idl \
            lib/x86/OVSceneGraph.tlb lib/x86/libOVSceneGraph.dll.a lib/x86/OVSceneGraph.lib \
            lib/x64/OVSceneGraph.tlb lib/x64/libOVSceneGraph.dll.a lib/x64/OVSceneGraph.lib \
            lib/cmake/OVSceneGraph/OVSceneGraphConfig.cmake lib/cmake/OVSceneGraph/OVSceneGraphConfigVersion.cmake \
            lib/cmake/OVSceneGraph/toolchain-i686-mingw.cmake lib/cmake/OVSceneGraph/toolchain-x86_64-mingw.cmake \
            examples/host/CMakeLists.txt examples/host/main.cpp; do
    [ -f "$SDK/$file" ] || fail "the SDK has no $file"
done
cmp -s "$SDK/lib/x86/OVSceneGraph.tlb" "$TREE32/bin/OVSceneGraph.tlb" || fail "lib/x86 holds another type library than the 32-bit tree's"
cmp -s "$SDK/lib/x64/OVSceneGraph.tlb" "$TREE64/bin/OVSceneGraph.tlb" || fail "lib/x64 holds another type library than the 64-bit tree's"

# --- the import libraries -----------------------------------------------------
# The symbols a host's code references, per bitness: the i686 C ABI puts an
# underscore before every name and __stdcall adds the argument bytes.
symbols_x86="__imp__DllCanUnloadNow@0 __imp__DllGetClassObject@12 __imp__DllRegisterServer@0
  __imp__DllUnregisterServer@0 __imp___ZN16CTSDownloadQueueC1ERKS_ __imp___ZN9CTSObjectC1ERKS_
  __imp___ZN16CTSDownloadQueueaSERKS_ __imp___ZN9CTSObjectaSERKS_ __imp___ZTV16CTSDownloadQueue __imp___ZTV9CTSObject
  _DllGetClassObject@12 __ZN9CTSObjectC1ERKS_"
symbols_x64="__imp_DllCanUnloadNow __imp_DllGetClassObject __imp_DllRegisterServer __imp_DllUnregisterServer
  __imp__ZN16CTSDownloadQueueC1ERKS_ __imp__ZN9CTSObjectC1ERKS_ __imp__ZN16CTSDownloadQueueaSERKS_
  __imp__ZN9CTSObjectaSERKS_ __imp__ZTV16CTSDownloadQueue __imp__ZTV9CTSObject DllGetClassObject _ZN9CTSObjectC1ERKS_"
for arch in x86 x64; do
    if [ "$arch" = x86 ]; then machine=i686 expected=$symbols_x86; else machine=x86_64 expected=$symbols_x64; fi
    for library in libOVSceneGraph.dll.a OVSceneGraph.lib; do
        path="$SDK/lib/$arch/$library"
        [ -f "$path" ] || continue
        defined=$("$machine-w64-mingw32-nm" --defined-only "$path" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u)
        before=$failures missing=()
        for symbol in $expected; do grep -qxF -- "$symbol" <<<"$defined" || missing+=("$symbol"); done
        [ ${#missing[@]} -eq 0 ] || fail "lib/$arch/$library lacks ${missing[*]}"
        # Every member imports from OVSceneGraph.dll (the name dlltool stores in the library).
        grep -qaF OVSceneGraph.dll "$path" || fail "lib/$arch/$library does not name OVSceneGraph.dll"
        # Data exports have no code thunk: a call to a method table would jump into data.
        thunk=_ZTV9CTSObject
        [ "$arch" = x86 ] && thunk=_$thunk
        if grep -qxF -- "$thunk" <<<"$defined"; then
            fail "lib/$arch/$library has a code thunk for the data export _ZTV9CTSObject"
        fi
        if [ "$failures" -eq "$before" ]; then pass "lib/$arch/$library: OVSceneGraph.dll and its exports"; fi
    done
done

# --- consumers refused --------------------------------------------------------
# Each case: the version asked for, and what CMake must say.
not_windows_cases=(
    "|OVSceneGraph is a COM server for Windows"
    "1.0|OVSceneGraph is a COM server for Windows"
    "2|version: 1.0.0"
)
for case in "${not_windows_cases[@]}"; do
    want=${case%%|*} said=${case#*|}
    status=0
    cmake -S "$ROOT/tests/sdk/not_windows" -B "$SCRATCH/not-windows" -DWANT="$want" -DCMAKE_PREFIX_PATH="$SDK" \
        >"$SCRATCH/not-windows.log" 2>&1 || status=$?
    log=$(tr '\n' ' ' <"$SCRATCH/not-windows.log" | tr -s ' ')
    if [ "$status" -eq 0 ] || [[ $log != *"$said"* ]]; then
        cat "$SCRATCH/not-windows.log"
        fail "a Linux consumer asking for '${want:-any}' version: configure exit $status, expected a refusal saying '$said'"
    else
        pass "a Linux consumer asking for '${want:-any}' version is refused: $said"
    fi
    rm -rf "$SCRATCH/not-windows"
done

# --- under Wine, in a prefix of our own -----------------------------------------
PREFIX="$SCRATCH/prefix"
export WINEPREFIX=$PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Every Wine command writes to a file: a process Wine leaves running must not
# hold the caller's pipe.
wine_logged() {
    local log=$SCRATCH/wine.log status=0
    "$@" >"$log" 2>&1 </dev/null || status=$?
    [ "$status" -eq 0 ] || { tr -d '\r' <"$log"; echo "($* exited $status)"; }
    return "$status"
}
# winepath is a Wine program too: its error output goes nowhere.
windows_path() { winepath -w "$1" 2>/dev/null </dev/null; }
wine_logged "$ROOT/tools/new-wine-prefix" || { echo "FAILED: a new prefix"; exit 1; }
wine_logged wineserver -p || true

for bits in 32 64; do
    # Each regsvr32 started by the loader of its bitness (`wine` would start
    # the 32-bit one whatever the path, which hands a 64-bit module on).
    if [ "$bits" = 32 ]; then tree=$TREE32 system=syswow64; else tree=$TREE64 system=system32; fi
    for module in OVSceneGraph.dll OVDemoComponents.dll; do
        wine_logged "$ROOT/tools/wine-start" --"$bits" "C:\\windows\\$system\\regsvr32.exe" /s "$(windows_path "$tree/bin/$module")" \
            || fail "the $bits-bit regsvr32 $module"
    done
done
[ "$failures" -eq 0 ] || { echo "$failures failure(s) before the hosts ran"; exit 1; }

for bits in 32 64; do
    if "$ROOT/tests/package/example_host.sh" "$SDK" "$bits" >"$SCRATCH/example.log" 2>&1; then
        cat "$SCRATCH/example.log"
        pass "the $bits-bit example host"
    else
        cat "$SCRATCH/example.log"
        fail "the $bits-bit example host"
    fi
done

# A C host that calls the exports, linked by mingw-w64 with
# libOVSceneGraph.dll.a, finds the module beside the tree's other modules
# through the search path.
for bits in 32 64; do
    if [ "$bits" = 32 ]; then tree=$TREE32 machine=i686; else tree=$TREE64 machine=x86_64; fi
    build=$SCRATCH/exports-$bits
    cp -r "$ROOT/tests/sdk/exports_host" "$SCRATCH/exports-source-$bits"
    # Found through OVSceneGraph_DIR, the other way a consumer names the package.
    if ! cmake -S "$SCRATCH/exports-source-$bits" -B "$build" -DOVSceneGraph_DIR="$SDK/lib/cmake/OVSceneGraph" \
            -DCMAKE_TOOLCHAIN_FILE="$SDK/lib/cmake/OVSceneGraph/toolchain-$machine-mingw.cmake" >"$SCRATCH/exports.log" 2>&1 \
        || ! cmake --build "$build" >>"$SCRATCH/exports.log" 2>&1; then
        cat "$SCRATCH/exports.log"
        fail "the $bits-bit exports host does not build"
        continue
    fi
    if (cd "$build" && WINEPATH=$(windows_path "$tree/bin") wine_logged "$ROOT/tools/wine-start" ./ovsg_exports_host.exe); then
        tr -d '\r' <"$SCRATCH/wine.log"
        pass "the $bits-bit exports host (libOVSceneGraph.dll.a)"
    else
        fail "the $bits-bit exports host (libOVSceneGraph.dll.a)"
    fi
done

# OVSceneGraph.lib through an MSVC-style link: lld-link with its defaults
# (/SAFESEH for 32-bit images, as Visual Studio sets it), no C runtime.
for bits in 32 64; do
    if [ "$bits" = 32 ]; then tree=$TREE32 machine=i686 arch=x86; else tree=$TREE64 machine=x86_64 arch=x64; fi
    probe=$SCRATCH/msvc-probe-$bits
    if ! "$machine-w64-mingw32-gcc" -O2 -ffreestanding -fno-asynchronous-unwind-tables -fno-stack-protector \
            -c "$ROOT/tests/sdk/msvc_linker_probe.c" -o "$probe.obj" >"$SCRATCH/probe.log" 2>&1 \
        || ! lld-link /nologo /entry:start /subsystem:console /nodefaultlib "/out:$probe.exe" "$probe.obj" \
            "$SDK/lib/$arch/OVSceneGraph.lib" >>"$SCRATCH/probe.log" 2>&1; then
        cat "$SCRATCH/probe.log"
        fail "lib/$arch/OVSceneGraph.lib does not link with lld-link"
        continue
    fi
    if WINEPATH=$(windows_path "$tree/bin") wine_logged "$ROOT/tools/wine-start" "$probe.exe"; then
        pass "lib/$arch/OVSceneGraph.lib: linked by lld-link, the entry points answer"
    else
        fail "the $bits-bit program linked by lld-link with lib/$arch/OVSceneGraph.lib"
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "the host SDK works from a consumer's side"
