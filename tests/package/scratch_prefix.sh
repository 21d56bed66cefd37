# Sourced by the package tests: a Wine prefix of the test's own, made fresh,
# whose wine server is stopped and which is removed again however the test
# ends. Every wine command's output goes to a file first and is printed
# afterwards: a process Wine leaves running (the desktop, a service) must not
# hold CTest's pipe.

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ovsg-package-test-XXXXXX")
export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
PACKAGING=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../packaging" && pwd)
TESTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TOOLS=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools" && pwd)

PREFIXES=()
end_prefix() {
    local prefix
    for prefix in "${PREFIXES[@]}"; do
        WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 </dev/null || true
        # Its server is gone before its files are.
        WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1 </dev/null || true
    done
    rm -rf "$WORK"
}
trap end_prefix EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

step() { echo "--- $*"; }

# w PROGRAM ARGS...: runs it under Wine (the loader of its bitness when it is
# a file here), prints its output, returns its exit code.
w() { run_with "$TOOLS/wine-start" "$@"; }

# Debian's `wine` is the 32-bit loader: a system program it starts by its
# Windows path comes from syswow64, whatever the path says. sys BITS PROGRAM
# ARGS... runs the system program of that bitness.
sys() {
    local bits=$1 program=$2
    shift 2
    if [ "$bits" = 64 ]; then
        run_with "$TOOLS/wine-start" --64 "C:\\windows\\system32\\$program" "$@"
    else
        run_with wine "C:\\windows\\syswow64\\$program" "$@"
    fi
}

run_with() {
    local out=$WORK/wine.out status=0
    "$@" >"$out" 2>&1 </dev/null || status=$?
    tr -d '\r' <"$out"
    return "$status"
}

# make_prefix: a fresh prefix in $WINEPREFIX (a test may make a second one).
make_prefix() {
    [ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run the tests through ./run test"
    PREFIXES+=("$WINEPREFIX")
    "$TOOLS/new-wine-prefix" >"$WORK/wineboot.log" 2>&1 </dev/null || { cat "$WORK/wineboot.log"; fail "a new prefix"; }
    wineserver -p >/dev/null 2>&1 </dev/null || true
}

DRIVE_C=$WINEPREFIX/drive_c
PROGRAM_FILES=$DRIVE_C/Program\ Files
PROGRAM_FILES_X86=$DRIVE_C/Program\ Files\ \(x86\)

msiexec() { sys 64 msiexec.exe "$@"; }

# snapshot NAME: HKCR of both views and HKLM\Software (which holds both views'
# classes and keys) as reg.exe exports them, into $WORK/NAME-*.reg.
snapshot() {
    local name=$1 which file
    for which in "64 HKCR" "32 HKCR" "64 HKLM\\Software"; do
        set -- $which
        file="$name-$1-$(echo "$2" | tr -c 'A-Za-z0-9\n' '_').reg"
        sys "$1" reg.exe export "$2" "C:\\$file" /y >/dev/null || fail "reg export $2 ($1-bit)"
        mv "$DRIVE_C/$file" "$WORK/$file"
    done
}

# same_registry BEFORE AFTER: the snapshots are equal (what differs is printed).
same_registry() {
    local file status=0
    for file in "$WORK/$1"-*.reg; do
        python3 "$TESTS/registry_diff.py" "$file" "$WORK/$2${file#"$WORK/$1"}" || status=1
    done
    return "$status"
}

# A copy of a host program in a folder of its own in the prefix, so that
# nothing of the build tree is beside it.
host_copy() {
    local program=$1 bits=$2
    mkdir -p "$DRIVE_C/hosts$bits"
    cp "$program" "$DRIVE_C/hosts$bits/"
    echo "C:\\hosts$bits\\$(basename "$program")"
}
