#!/usr/bin/env python3
"""symbols_test.py <bin folder> <symbol_probe.exe> <source root>

The shipped programs and modules of one build tree as a debugger meets them:
each has no debug section and no symbol table, names its PDB by file name
only in its CodeView record, and that PDB (beside it in the bin folder) has
the record's GUID and age. Then, in a scratch folder holding the product's
module, its sibling libraries and nothing but the module's own PDB, Wine's
dbghelp resolves an address inside the module that no export names (its class
object's CreateInstance) to that function and its source line; without the
PDB it cannot.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SHIPPED = ["OVSceneGraph.dll", "TesselSystemObject.dll", "TesselDownload.dll", "regtlb.exe",
           "OVDemoComponents.dll", "OVDemoHost.exe"]
SIBLINGS = ["TesselSystemObject.dll", "TesselDownload.dll"]

failures = []


def check(condition, text):
    print(("ok: " if condition else "FAILED: ") + text, flush=True)
    if not condition:
        failures.append(text)


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def codeview_record(path):
    """(PDB file name, GUID text, age) of the PE's CodeView debug entries."""
    text = output("llvm-readobj", "--coff-debug-directory", path)
    records = re.findall(r"PDBGUID: \(([0-9A-F ]+)\)\s+PDBAge: (\d+)\s+PDBFileName: (\S*)", text)
    result = []
    for guid_bytes, age, name in records:
        b = bytes.fromhex(guid_bytes)
        guid = "{%08X-%04X-%04X-%s-%s}" % (int.from_bytes(b[0:4], "little"), int.from_bytes(b[4:6], "little"),
                                           int.from_bytes(b[6:8], "little"), b[8:10].hex().upper(),
                                           b[10:16].hex().upper())
        result.append((name, guid, int(age)))
    return result


def pdb_identity(path):
    text = output("llvm-pdbutil", "dump", "--summary", path)
    guid = re.search(r"GUID: (\{[0-9A-F-]+\})", text).group(1)
    age = int(re.search(r"Age: (\d+)", text).group(1))
    return guid, age


def check_file(bin_folder, name):
    path = os.path.join(bin_folder, name)
    sections = re.findall(r"^\s*\d+\s+(\S+)", output("llvm-objdump", "-h", path), re.M)
    debug = [s for s in sections if s.startswith(".debug")]
    check(not debug, f"{name}: no debug sections ({' '.join(debug) or 'none'})")
    headers = output("llvm-readobj", "--file-headers", path)
    check(re.search(r"PointerToSymbolTable: 0x0\b", headers) and re.search(r"SymbolCount: 0\b", headers),
          f"{name}: no symbol table")
    records = codeview_record(path)
    pdb_name = os.path.splitext(name)[0] + ".pdb"
    check(len(records) == 1 and records[0][0] == pdb_name,
          f"{name}: one CodeView record naming {pdb_name} by file name only ({records})")
    pdb = os.path.join(bin_folder, pdb_name)
    if records and os.path.isfile(pdb):
        guid, age = pdb_identity(pdb)
        check((records[0][1], records[0][2]) == (guid, age),
              f"{name}: GUID and age {records[0][1]} {records[0][2]} are those of {pdb_name} ({guid} {age})")
    else:
        check(False, f"{name}: {pdb_name} beside it")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def probe(wine_run, probe_exe, module):
    run = subprocess.run([wine_run, probe_exe, windows_path(module)], capture_output=True, text=True,
                         timeout=120)
    text = run.stdout.replace("\r", "")
    print(f"symbol_probe {module}: exit {run.returncode}\n" + text + run.stderr.replace("\r", ""), flush=True)
    return run.returncode, text


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: symbols_test.py <bin folder> <symbol_probe.exe> <source root>")
    bin_folder, probe_exe, source = sys.argv[1:]
    for name in SHIPPED:
        check_file(bin_folder, name)

    # Where the class object's CreateInstance is written.
    factory_source = os.path.join(source, "src", "module", "class_factory.cpp")
    with open(factory_source) as f:
        first = next(i for i, text in enumerate(f, 1) if "CreateInstance(IUnknown* outer" in text)
    wine_run = os.path.join(source, "tools", "wine-run")
    scratch = tempfile.mkdtemp(prefix="ovsg-symbols.")
    try:
        for name in ["OVSceneGraph.dll", "OVSceneGraph.pdb"] + SIBLINGS:
            shutil.copy(os.path.join(bin_folder, name), scratch)
        module = os.path.join(scratch, "OVSceneGraph.dll")
        status, text = probe(wine_run, probe_exe, module)
        check(status == 0, "dbghelp resolves the address with the PDB beside the module")
        check(re.search(r"^symbols: pdb .*OVSceneGraph\.pdb$", text, re.M) is not None,
              "dbghelp loaded OVSceneGraph.pdb")
        check(re.search(r"^function: .*CreateInstance\+0x[0-9a-f]+$", text, re.M) is not None,
              "the address is the class object's CreateInstance")
        line = re.search(r"^line: (.*):(\d+)$", text, re.M)
        check(line is not None and re.split(r"[\\/]", line.group(1))[-1] == "class_factory.cpp"
              and first <= int(line.group(2)) <= first + 5,
              f"its line is in class_factory.cpp, at or just after line {first}")

        os.remove(os.path.join(scratch, "OVSceneGraph.pdb"))
        status, text = probe(wine_run, probe_exe, module)
        check(status != 0 and "class_factory.cpp" not in text and "CreateInstance" not in text,
              "without the PDB the same address has neither that name nor a line")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")


if __name__ == "__main__":
    main()
