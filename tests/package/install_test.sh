#!/usr/bin/env bash
# install_test.sh PACKAGE x86|x64 BIN32 BIN64 [SIGNER]
#
# The package in a fresh prefix, as a user installs it: msiexec /i with every
# feature; then the script example creates OVSceneGraph.SceneGraph by ProgID
# and drives it through the type library, and a host program of each bitness
# the package serves creates it (the client of each build tree, copied into a
# folder of its own); the example host builds and runs against the installed
# SDK; msiexec /fa puts back a deleted module; msiexec /x leaves the registry
# as it was before the install and no file behind.
#
# With SIGNER (the certificate, PEM, that signed the package): every module
# and program installed, and the module the repair puts back, verifies
# against it (osslsigncode). What signing cannot change is left to the test
# of the unsigned package (the script example, the example host, and the
# comparison of whole registry exports, the longest step): a signed package
# is installed, used by a host of each bitness, repaired and removed, and
# after the removal its class is registered in neither view.
set -euo pipefail
package=$1 arch=$2 bin32=$3 bin64=$4 signer=${5:-}
. "$(dirname "$0")/scratch_prefix.sh"

if [ "$arch" = x64 ]; then
    root=$PROGRAM_FILES/OVSceneGraph
    bitnesses="32 64"
else
    root=$PROGRAM_FILES_X86/OVSceneGraph
    bitnesses="32"
fi
folder() { if [ "$1" = 64 ]; then echo "$root/x64"; else echo "$root/x86"; fi; }
bin() { if [ "$1" = 64 ]; then echo "$bin64"; else echo "$bin32"; fi; }
msi='C:\package.msi'

# Each host of each bitness creates the object by ProgID and uses it.
hosts_work() {
    local bits client
    for bits in $bitnesses; do
        client=$(host_copy "$(bin "$bits")/scene_graph_client.exe" "$bits")
        step "$bits-bit host"
        w "$client" || fail "the $bits-bit host could not use the installed product"
    done
}

# signed_as_given BITS NAME...: each installed file verifies against the signer.
signed_as_given() {
    local bits=$1 name
    shift
    for name in "$@"; do
        osslsigncode verify -CAfile "$signer" -in "$(folder "$bits")/$name" >"$WORK/verify.log" 2>&1 ||
            { cat "$WORK/verify.log"; fail "the installed $(folder "$bits")/$name does not verify against $signer"; }
    done
}
unsigned() {
    osslsigncode verify -in "$1" >"$WORK/verify.log" 2>&1 || true
    grep -q "No signature found" "$WORK/verify.log"
}
programs="OVSceneGraph.dll TesselDownload.dll TesselSystemObject.dll OVDemoComponents.dll OVDemoHost.exe"

make_prefix
cp "$package" "$DRIVE_C/package.msi"
if [ -z "$signer" ]; then
    # The script hosts register their own type library the first time they run:
    # that is theirs, before the snapshot.
    echo 'WScript.Echo "ready"' >"$DRIVE_C/ready.vbs"
    for bits in $bitnesses; do sys "$bits" cscript.exe //nologo 'C:\ready.vbs' >/dev/null || true; done
    snapshot before
fi

step "msiexec /i (every feature)"
msiexec /i "$msi" /qn ADDLOCAL=ALL || fail "msiexec /i exited $?"
for bits in $bitnesses; do
    for name in OVSceneGraph.dll TesselDownload.dll TesselSystemObject.dll OVSceneGraph.tlb OVDemoComponents.dll; do
        [ -f "$(folder "$bits")/$name" ] || fail "$(folder "$bits")/$name was not installed"
    done
done
if [ -n "$signer" ]; then
    for bits in $bitnesses; do
        step "$bits-bit modules and programs signed as installed"
        # shellcheck disable=SC2086
        signed_as_given "$bits" $programs
    done
fi

for bits in $bitnesses; do
    [ -z "$signer" ] || break
    step "$bits-bit script host: scene_group.vbs through the type library"
    out=$(cd "$(folder "$bits")" && sys "$bits" cscript.exe //nologo scene_group.vbs 2>&1) || true
    echo "$out"
    # cscript exits 0 when a script fails: what the script printed decides.
    grep -qx "found: Places, kind 7, order 20" <<<"$out" || fail "$bits-bit script: no layer found by name"
    grep -qx "groups: 1, layers in overlay: 1" <<<"$out" || fail "$bits-bit script: no nested group"
    grep -qx "layers left: 0" <<<"$out" || fail "$bits-bit script did not finish"
done
hosts_work

for bits in $bitnesses; do
    [ -z "$signer" ] || break
    step "example host ($bits-bit) against the installed SDK"
    "$TESTS/example_host.sh" "$root/sdk" "$bits" || fail "the $bits-bit example host against $root/sdk"
done

step "msiexec /fa after the modules were deleted"
# The module as the package installed it (signed or not), for the repair's.
for bits in $bitnesses; do
    cp "$(folder "$bits")/OVSceneGraph.dll" "$WORK/installed-$bits.dll"
    rm "$(folder "$bits")/OVSceneGraph.dll"
done
# Wine 8's msiexec does not carry /f out: it hands the package's path to
# MsiReinstallProduct as if it were a product code (and answers a product code
# with "not implemented"). What /fa asks for, the package's REINSTALL=ALL with
# REINSTALLMODE=a (every file again) plus the registry (m, u) and shortcuts (s),
# is then asked for through msiexec /i, as Windows's own documentation gives it.
if ! msiexec /fa "$msi" /qn; then
    step "Wine's msiexec refused /fa; msiexec /i REINSTALL=ALL REINSTALLMODE=amus instead"
    msiexec /i "$msi" REINSTALL=ALL REINSTALLMODE=amus /qn || fail "the repair exited $?"
fi
for bits in $bitnesses; do
    [ -f "$(folder "$bits")/OVSceneGraph.dll" ] || fail "the $bits-bit module was not repaired"
    cmp -s "$(folder "$bits")/OVSceneGraph.dll" "$WORK/installed-$bits.dll" ||
        fail "the repaired $bits-bit module is not the one installed"
    if [ -n "$signer" ]; then
        signed_as_given "$bits" OVSceneGraph.dll
    elif unsigned "$WORK/installed-$bits.dll"; then
        # An unsigned package carries the build tree's own file (a signed one, ./run
        # package given a certificate, a signed copy of it).
        cmp -s "$WORK/installed-$bits.dll" "$(bin "$bits")/OVSceneGraph.dll" ||
            fail "the installed $bits-bit module is not the build tree's"
    fi
done
hosts_work

# class_registered BITS: the class's key in the registry view of that bitness.
class_registered() { sys "$1" reg.exe query 'HKCR\CLSID\{BB46B144-410C-4E60-8FE0-354B0B3E5A5D}' >/dev/null; }
if [ -n "$signer" ]; then
    for bits in $bitnesses; do class_registered "$bits" || fail "the class is not registered in the $bits-bit view"; done
fi

step "msiexec /x"
msiexec /x "$msi" /qn || fail "msiexec /x exited $?"
if [ -z "$signer" ]; then
    snapshot after
    same_registry before after || fail "the registry after the removal is not what it was before the install"
else
    for bits in $bitnesses; do
        if class_registered "$bits"; then
            fail "the class is still registered in the $bits-bit view after the removal"
        fi
    done
fi
if [ -e "$root" ]; then
    find "$root" >&2
    fail "files were left behind in $root"
fi
echo "install, use, repair and removal of $(basename "$package"): ok"
