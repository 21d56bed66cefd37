#!/usr/bin/env bash
# signing_test.sh PACKAGE_DIR VERSION BIN32 BIN64 OUTPUT
#
# The packages signed as ./run package signs them when given a certificate:
# a throwaway code-signing certificate made here with openssl, and the
# package generator run with --stage --sign on the trees' files (with the
# registration record and the SDK of PACKAGE_DIR, whose packages are not
# touched) into OUTPUT, where the install tests of the signed packages take
# them and the certificate (OUTPUT/signer.pem) from. Every staged module and
# program, each one as the packages carry it, and both packages verify
# against that certificate; an unsigned file, a signed one changed afterwards
# and one verified against another certificate do not. The password reaches
# no command line. A certificate that cannot be used fails the build with
# its reason and leaves no package behind.
set -euo pipefail
package_dir=$1 version=$2 bin32=$3 bin64=$4 output=$5
. "$(dirname "$0")/scratch_prefix.sh"

# With a space and shell characters, which must reach the tools as written.
# shellcheck disable=SC2016
password='throwaway pass; $not-expanded'
# certificate NAME: a self-signed code-signing certificate, NAME.pem (public)
# and NAME.pfx (with the key, under $password).
certificate() {
    local name=$1
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=OVSceneGraph test signer $name" \
        -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
        -keyout "$WORK/$name.key" -out "$WORK/$name.pem" >"$WORK/openssl.log" 2>&1 ||
        { cat "$WORK/openssl.log"; fail "openssl could not make the certificate $name"; }
    printf '%s\n' "$password" >"$WORK/password"
    openssl pkcs12 -export -inkey "$WORK/$name.key" -in "$WORK/$name.pem" -out "$WORK/$name.pfx" \
        -passout "file:$WORK/password" >"$WORK/openssl.log" 2>&1 ||
        { cat "$WORK/openssl.log"; fail "openssl could not make $name.pfx"; }
    rm -f "$WORK/$name.key" "$WORK/password"
}

# Beside the real tools, ones that note every command line (and the mode of
# the password file osslsigncode is given) before they run the real one.
shims=$WORK/shims
mkdir -p "$shims"
for tool in openssl osslsigncode; do
    real=$(command -v "$tool") || fail "$tool is not installed"
    cat >"$shims/$tool" <<EOF
#!/usr/bin/env bash
printf '%s\\n' "$tool \$*" >>"$WORK/command-lines"
previous=""
for argument in "\$@"; do
    if [ "\$previous" = -readpass ]; then stat -c '%a %n' "\$argument" >>"$WORK/password-files"; fi
    previous=\$argument
done
exec "$real" "\$@"
EOF
    chmod +x "$shims/$tool"
done

# build OUT PFX PASSWORD: the generator's signed build into OUT; its output in $WORK/build.log.
build() {
    OVSG_SIGN_PFX=$2 OVSG_SIGN_PASSWORD=$3 PATH=$shims:$PATH \
        python3 "$PACKAGING/make_packages.py" build --version "$version" --bin32 "$bin32" --bin64 "$bin64" \
        --registration "$package_dir/obj/registration.json" --sdk "$package_dir/sdk" --output "$1" \
        --stage "$1/stage" --sign >"$WORK/build.log" 2>&1
}
msis() { echo "$1/OVSceneGraph-$version-x86.msi" "$1/OVSceneGraph-$version-x64.msi"; }

certificate signer
certificate stranger

step "a certificate that cannot be used: the build fails with the reason, no package left"
# (pfx, password, what the message says)
cases=(
    "$WORK/signer.pfx|wrong password|does not open with the password given"
    "$WORK/missing.pfx|$password|is not a file"
    "$WORK/signer.pem|$password|cannot be read as a PKCS#12 file"
)
for case in "${cases[@]}"; do
    IFS='|' read -r pfx given expected <<<"$case"
    out=$WORK/refused
    mkdir -p "$out"
    # Packages of an earlier run, which a failed one must not leave as if its own.
    for msi in $(msis "$out"); do echo stale >"$msi"; done
    if build "$out" "$pfx" "$given"; then
        cat "$WORK/build.log"
        fail "signing with $(basename "$pfx") and '$given' succeeded"
    fi
    grep -qF "$expected" "$WORK/build.log" || { cat "$WORK/build.log"; fail "no '$expected' in the refusal"; }
    for msi in $(msis "$out"); do [ ! -e "$msi" ] || fail "$(basename "$msi") was left behind by a failed build"; done
    echo "$(basename "$pfx"), '$given': refused ($expected)"
done

step "the signed packages, into $output"
rm -rf "$output"
mkdir -p "$output"
rm -f "$WORK/command-lines" "$WORK/password-files"
build "$output" "$WORK/signer.pfx" "$password" || { cat "$WORK/build.log"; fail "the signed build failed"; }
cat "$WORK/build.log"
cp "$WORK/signer.pem" "$output/signer.pem"

step "no command line carries the password; its file was private and is gone"
if grep -qF "$password" "$WORK/command-lines"; then fail "the password was on a command line"; fi
grep -q "^osslsigncode sign " "$WORK/command-lines" || fail "osslsigncode was not run through the shim"
[ -s "$WORK/password-files" ] || fail "osslsigncode was given no password file"
while read -r mode file; do
    [ "$mode" = 600 ] || fail "the password file $file had mode $mode"
    [ ! -e "$file" ] || fail "the password file $file was left behind"
    [ ! -e "$(dirname "$file")" ] || fail "the private folder of $file was left behind"
done <"$WORK/password-files"

# verify FILE: signed and verifying against the signer (SHA-256).
verify() {
    osslsigncode verify -CAfile "$WORK/signer.pem" -in "$1" >"$WORK/verify.log" 2>&1 ||
        { cat "$WORK/verify.log"; fail "$1 does not verify against the signer"; }
    grep -qi "sha256" "$WORK/verify.log" || { cat "$WORK/verify.log"; fail "$1 is not signed with SHA-256"; }
}
refused() {
    if osslsigncode verify -CAfile "$2" -in "$1" >"$WORK/verify.log" 2>&1; then
        cat "$WORK/verify.log"
        fail "$1 verifies against $(basename "$2"), which it should not"
    fi
}

step "every staged module and program, and both packages, verify against the signer"
count=0
for arch in x86 x64; do
    for file in "$output/stage/$arch"/*.dll "$output/stage/$arch"/*.exe; do verify "$file"; count=$((count + 1)); done
done
[ "$count" = 10 ] || fail "$count modules and programs staged, not 10"
for msi in $(msis "$output"); do verify "$msi"; done

step "each module and program as the packages carry it is the signed one"
for msi in $(msis "$output"); do
    rm -rf "$WORK/payload" && mkdir "$WORK/payload"
    msiextract -C "$WORK/payload" "$msi" >/dev/null || fail "msiextract $(basename "$msi")"
    count=0
    while IFS= read -r -d '' file; do
        verify "$file"
        count=$((count + 1))
    done < <(find "$WORK/payload" -type f \( -iname '*.dll' -o -iname '*.exe' \) -print0)
    expected=10
    [[ $msi == *-x86.msi ]] && expected=5
    [ "$count" = "$expected" ] || fail "$(basename "$msi") carries $count modules and programs, not $expected"
    echo "$(basename "$msi"): $count signed modules and programs inside"
done

step "an unsigned file, a signed one changed afterwards, and another signer's certificate fail the verify"
refused "$bin64/OVSceneGraph.dll" "$WORK/signer.pem"
cp "$output/stage/x64/OVSceneGraph.dll" "$WORK/changed.dll"
# One byte of the code, well inside the signed part of the file.
printf '\xcc' | dd of="$WORK/changed.dll" bs=1 seek=4096 conv=notrunc status=none
refused "$WORK/changed.dll" "$WORK/signer.pem"
refused "$output/stage/x86/OVSceneGraph.dll" "$WORK/stranger.pem"
refused "$output/OVSceneGraph-$version-x64.msi" "$WORK/stranger.pem"

step "the build trees' own modules and programs stay unsigned"
for bin in "$bin32" "$bin64"; do
    for file in OVSceneGraph.dll TesselDownload.dll TesselSystemObject.dll OVDemoComponents.dll OVDemoHost.exe; do
        osslsigncode verify -in "$bin/$file" >"$WORK/verify.log" 2>&1 || true
        grep -q "No signature found" "$WORK/verify.log" || { cat "$WORK/verify.log"; fail "$bin/$file was signed"; }
    done
done
echo "signed modules, programs and packages: ok"
