#!/usr/bin/env bash
# registration_test.sh PACKAGE BIN32 BIN64
#
# What the 64-bit package's own registry tables write below HKEY_CLASSES_ROOT
# (both views: classes, ProgIDs, AppID, the type library and its interfaces)
# is what a user writes by hand with the regsvr32 and the type-library
# registration of each bitness, paths aside: the one prefix installs the
# product, another one of the same make registers the build trees' modules.
set -euo pipefail
package=$1 bin32=$2 bin64=$3
. "$(dirname "$0")/scratch_prefix.sh"

make_prefix
snapshot before
cp "$package" "$DRIVE_C/package.msi"
step "msiexec /i (the default features)"
msiexec /i 'C:\package.msi' /qn || fail "msiexec /i exited $?"
snapshot installed
# The demo is a feature of its own, off unless asked for.
for folder in x86 x64; do
    [ -f "$PROGRAM_FILES/OVSceneGraph/$folder/OVSceneGraph.dll" ] || fail "no $folder module installed"
    [ ! -e "$PROGRAM_FILES/OVSceneGraph/$folder/OVDemoComponents.dll" ] || fail "the demo was installed by default"
done
wineserver -k >/dev/null 2>&1 </dev/null || true

export WINEPREFIX=$WORK/by-hand
DRIVE_C=$WINEPREFIX/drive_c
make_prefix
snapshot fresh
step "regsvr32 and regtlb of both trees, 32-bit first"
for bits in 32 64; do
    if [ "$bits" = 64 ]; then bin=$bin64 folder=x64; else bin=$bin32 folder=x86; fi
    mkdir -p "$DRIVE_C/by-hand/$folder"
    cp "$bin"/{OVSceneGraph.dll,TesselDownload.dll,TesselSystemObject.dll,OVSceneGraph.tlb} "$DRIVE_C/by-hand/$folder/"
    sys "$bits" regsvr32.exe /s "C:\\by-hand\\$folder\\OVSceneGraph.dll" || fail "$bits-bit regsvr32"
    w "$bin/regtlb.exe" "C:\\by-hand\\$folder\\OVSceneGraph.tlb" || fail "$bits-bit regtlb"
done
snapshot registered

python3 "$TESTS/registration_compare.py" \
    --package "$WORK/before-64-HKLM_Software.reg" "$WORK/installed-64-HKLM_Software.reg" \
    'C:\Program Files\OVSceneGraph' \
    --by-hand "$WORK/fresh-64-HKLM_Software.reg" "$WORK/registered-64-HKLM_Software.reg" 'C:\by-hand' ||
    fail "the package's registration differs from regsvr32's and regtlb's"
echo "the package registers as regsvr32 and regtlb do: ok"
