#!/usr/bin/env python3
"""symbols_test.py PACKAGE_DIR VERSION

Every module and program the packages install, as each package carries it
(taken out of the package with msiextract), and any in the SDK folder: the
PDB its CodeView record names is in PACKAGE_DIR/symbols/<x86|x64>, flat, and
that PDB's GUID and age are the record's. Neither the packages nor the SDK
carry a PDB. The records are read by llvm-readobj and the PDBs by
llvm-pdbutil, not by the package generator's own reader."""

import os
import re
import subprocess
import sys
import tempfile

ARCH_OF_FORMAT = {"COFF-i386": "x86", "COFF-x86-64": "x64"}


def codeview(path):
    """(arch, GUID as text, age, PDB name) of a PE file, as llvm-readobj gives them."""
    text = subprocess.run(["llvm-readobj", "--coff-debug-directory", path], check=True, capture_output=True,
                          text=True).stdout
    fmt = re.search(r"^Format: (\S+)", text, re.M)
    guid = re.search(r"PDBGUID: \(([0-9A-F ]+)\)", text)
    age = re.search(r"PDBAge: (\d+)", text)
    name = re.search(r"PDBFileName: (.*)$", text, re.M)
    if not (fmt and guid and age and name):
        return None
    raw = bytes.fromhex(guid.group(1))
    # The record holds the GUID as Windows stores one: its first three fields little-endian.
    text_guid = "%08X-%04X-%04X-%s-%s" % (int.from_bytes(raw[0:4], "little"), int.from_bytes(raw[4:6], "little"),
                                          int.from_bytes(raw[6:8], "little"), raw[8:10].hex().upper(),
                                          raw[10:].hex().upper())
    return ARCH_OF_FORMAT.get(fmt.group(1)), text_guid, int(age.group(1)), name.group(1).strip()


def pdb_identity(path):
    text = subprocess.run(["llvm-pdbutil", "dump", "--summary", path], check=True, capture_output=True,
                          text=True).stdout
    guid = re.search(r"GUID: \{([0-9A-F-]+)\}", text)
    age = re.search(r"^\s*Age: (\d+)", text, re.M)
    if not (guid and age):
        return None
    return guid.group(1), int(age.group(1))


def is_pe(path):
    with open(path, "rb") as f:
        head = f.read(0x40)
        if len(head) < 0x40 or head[:2] != b"MZ":
            return False
        f.seek(int.from_bytes(head[0x3C:0x40], "little"))
        return f.read(4) == b"PE\0\0"


def files_below(folder):
    for here, _, names in os.walk(folder):
        for name in names:
            yield os.path.join(here, name)


def main():
    package_dir, version = sys.argv[1], sys.argv[2]
    symbols = os.path.join(package_dir, "symbols")
    failures = []
    checked = {"x86": set(), "x64": set()}
    with tempfile.TemporaryDirectory(prefix="ovsg-symbols-test-") as work:
        places = []
        for arch in ("x86", "x64"):
            msi = os.path.join(package_dir, "OVSceneGraph-%s-%s.msi" % (version, arch))
            if not os.path.isfile(msi):
                failures.append("%s is missing" % msi)
                continue
            payload = os.path.join(work, arch)
            os.makedirs(payload)
            # msiextract answers 0 even when it could not read the package: the
            # count of modules found below tells.
            subprocess.run(["msiextract", "-C", payload, msi], check=True, stdout=subprocess.DEVNULL)
            places.append((os.path.basename(msi), payload))
        places.append(("the SDK", os.path.join(package_dir, "sdk")))
        for place, folder in places:
            programs = 0
            for path in files_below(folder):
                shown = "%s in %s" % (os.path.relpath(path, folder), place)
                if path.lower().endswith(".pdb"):
                    failures.append("%s: a PDB in what ships" % shown)
                    continue
                if not is_pe(path):
                    continue
                programs += 1
                record = codeview(path)
                if record is None:
                    failures.append("%s: no CodeView record" % shown)
                    continue
                arch, guid, age, name = record
                if arch is None or name != os.path.basename(name.replace("\\", "/")):
                    failures.append("%s: record %r (arch %s): not a bare file name of a known machine" %
                                    (shown, name, arch))
                    continue
                pdb = os.path.join(symbols, arch, name)
                if not os.path.isfile(pdb):
                    failures.append("%s: symbols/%s/%s is missing" % (shown, arch, name))
                    continue
                identity = pdb_identity(pdb)
                if identity != (guid, age):
                    failures.append("%s: symbols/%s/%s is GUID/age %s, the file names %s" %
                                    (shown, arch, name, identity, (guid, age)))
                    continue
                checked[arch].add(name)
            print("%s: %d modules and programs" % (place, programs))
            if place.endswith(".msi") and programs == 0:
                failures.append("%s: no module found in it (did msiextract take it apart?)" % place)
    for arch in ("x86", "x64"):
        print("symbols/%s: %s" % (arch, ", ".join(sorted(checked[arch]))))
        folder = os.path.join(symbols, arch)
        # Flat: a debugger given the folder looks for the bare name in it.
        for entry in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if os.path.isdir(os.path.join(folder, entry)):
                failures.append("symbols/%s/%s is a folder: the symbols folder is flat" % (arch, entry))
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    if failures:
        return 1
    print("every shipped module and program has its own PDB in %s: ok" % symbols)
    return 0


if __name__ == "__main__":
    sys.exit(main())
