#!/usr/bin/env bash
# upgrade_test.sh VERSION REGISTRATION BIN32 BIN64
#
# Version N of the 64-bit package installed, then version N+1 (both built
# here from the same modules, by the package generator): one product is
# listed, of version N+1, its modules are in place and the class of each view
# is registered to them.
set -euo pipefail
version=$1 registration=$2 bin32=$3 bin64=$4
. "$(dirname "$0")/scratch_prefix.sh"

IFS=. read -r major minor patch <<<"$version"
next=$major.$((minor + 1)).0
step "packages of version $version and $next"
for v in "$version" "$next"; do
    python3 "$PACKAGING/make_packages.py" build --version "$v" --bin32 "$bin32" --bin64 "$bin64" \
        --registration "$registration" --output "$WORK/packages" >"$WORK/make.log" 2>&1 ||
        { cat "$WORK/make.log"; fail "building the package of version $v"; }
    cp "$WORK/packages/OVSceneGraph-$v-x64.msi" "$WORK/packages/$v.msi"
done

make_prefix
for v in "$version" "$next"; do
    step "msiexec /i version $v"
    msiexec /i "$(winepath -w "$WORK/packages/$v.msi" 2>/dev/null)" /qn || fail "msiexec /i of $v exited $?"
done

step "the products listed"
sys 64 reg.exe export 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 'C:\uninstall.reg' /y \
    >/dev/null || fail "reg export of the Uninstall key"
python3 "$TESTS/installed_products.py" "$DRIVE_C/uninstall.reg" OVSceneGraph >"$WORK/products"
cat "$WORK/products"
[ "$(wc -l <"$WORK/products")" = 1 ] || fail "not one product listed"
grep -q "	$next\$" "$WORK/products" || fail "the product listed is not version $next"

root=$PROGRAM_FILES/OVSceneGraph
for bits in 32 64; do
    if [ "$bits" = 64 ]; then folder=x64; else folder=x86; fi
    [ -f "$root/$folder/OVSceneGraph.dll" ] || fail "the $bits-bit module is not in place"
    sys "$bits" reg.exe query 'HKCR\CLSID\{BB46B144-410C-4E60-8FE0-354B0B3E5A5D}\InprocServer32' /ve \
        >"$WORK/class" || fail "the $bits-bit class is not registered"
    cat "$WORK/class"
    grep -qiF "C:\\Program Files\\OVSceneGraph\\$folder\\OVSceneGraph.dll" "$WORK/class" ||
        fail "the $bits-bit class is not registered to the installed module"
done
echo "upgrade from $version to $next in place: ok"
