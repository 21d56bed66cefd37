#!/bin/sh
# regfree_test.sh <bin folder> <32|64>
# The registration-free host of one bitness in a scratch Wine prefix where
# nothing is registered (checked first): with its application manifest it
# creates SceneGraph (also by ProgID, on a thread of its own and through a
# proxy from another apartment), drives ISceneGroup through IDispatch, draws
# frames with the demo components and saves a snapshot; without the manifest the same
# host gets REGDB_E_CLASSNOTREG.
#
# Wine's type-library marshaler, making the proxy for an interface the
# manifest names, loads the type library by the bare file name the manifest
# gives and so registers it in the prefix as a side effect (LoadTypeLib of a
# name without a path). The class stays unregistered: the run without the
# manifest still tells whether the manifest was what found it.
#
# Every Wine command writes to a file, printed afterwards: a process Wine
# leaves running (the desktop, the prefix's services) must not hold CTest's
# pipe. The prefix's wine server is stopped and the prefix removed in every
# case.
set -u
bin=$1
bits=$2
clsid='{BB46B144-410C-4E60-8FE0-354B0B3E5A5D}'
libid='{161D25BC-91DB-4202-A57F-23BA86C63A90}'
# The reg of the host's bitness reads the host's view of the registry.
# Debian's `wine` is the 32-bit loader (a system program it starts comes from
# SysWOW64 whatever its path says); tools/wine-start starts the reg and the
# host of the host's bitness with the loader of that bitness.
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/ovsg-regfree.XXXXXX") || exit 1
export WINEPREFIX
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
log=$WINEPREFIX.log
cleanup() {
    wineserver -k >/dev/null 2>&1 </dev/null
    rm -rf "$WINEPREFIX" "$log"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() { echo "FAILED: $*"; exit 1; }

# Runs a Wine command with its output in the log; prints the log; its status.
run_with() {
    "$@" >"$log" 2>&1 </dev/null
    status=$?
    tr -d '\r' <"$log"
    return "$status"
}
run() { run_with "$tools/wine-start" --"$bits" "$@"; }

echo "scratch prefix $WINEPREFIX ($bits-bit host)"
"$tools/new-wine-prefix" >"$log" 2>&1 </dev/null || { cat "$log"; fail "a new prefix"; }

# Nothing registered: neither the class in the host's view nor the type library.
for key in "HKCR\\CLSID\\$clsid" "HKCR\\TypeLib\\$libid" "HKCR\\OVSceneGraph.SceneGraph"; do
    if run 'C:\windows\system32\reg.exe' query "$key"; then fail "$key is registered in the scratch prefix"; fi
done
echo "not registered: the class, its ProgID and the type library"

# The host's folder, as a host ships the module registration-free.
folder=$WINEPREFIX/drive_c/host
mkdir -p "$folder" || fail "mkdir $folder"
for file in regfree_host.exe OVSceneGraph.dll OVSceneGraph.tlb TesselDownload.dll TesselSystemObject.dll \
            OVDemoComponents.dll OVSceneGraph.sxs.manifest OVDemoComponents.sxs.manifest; do
    cp "$bin/$file" "$folder/" || fail "copy $file"
done
cp "$bin/regfree_host.regfree.manifest" "$folder/regfree_host.exe.manifest" || fail "copy the application manifest"
cd "$folder" || fail "cd $folder"

echo "--- with the application manifest"
run 'C:\host\regfree_host.exe' 'C:\host\snapshot.png' >"$WINEPREFIX/with.txt"
status=$?
cat "$WINEPREFIX/with.txt"
[ "$status" -eq 0 ] || fail "the host with its manifest exited $status"
grep -q '^all steps held$' "$WINEPREFIX/with.txt" || fail "the host did not say that every step held"
[ -s "$folder/snapshot.png" ] || fail "no snapshot"

echo "--- without it"
rm -f "$folder/regfree_host.exe.manifest" "$folder/snapshot.png"
run 'C:\host\regfree_host.exe' 'C:\host\snapshot.png' >"$WINEPREFIX/without.txt"
status=$?
cat "$WINEPREFIX/without.txt"
[ "$status" -eq 2 ] || fail "the host without its manifest exited $status, not 2"
grep -q '^create SceneGraph: FAILED (0x80040154)$' "$WINEPREFIX/without.txt" ||
    fail "the host without its manifest did not get REGDB_E_CLASSNOTREG"
echo "registration-free $bits-bit host: passed"
