#!/usr/bin/env python3
"""Writes the Windows Installer packages of OVSceneGraph with wixl.

    make_packages.py capture --bin32 DIR --bin64 DIR --output FILE
    make_packages.py build --version X.Y.Z --bin32 DIR --bin64 DIR
                           --registration FILE --output DIR [--sdk DIR]
                           [--stage DIR [--sign]] [--symbols DIR]

`capture` registers the modules and type libraries of both trees in a scratch
Wine prefix of its own, as regsvr32 and the type-library registration of each
bitness write them, and records what each registration added to the registry
(the environment gives DISPLAY and the rest; the prefix is removed again).
`build` turns that record into the packages' own Registry rows, so that the
installer writes, repairs and removes the registration itself, and writes
OVSceneGraph-<version>-x86.msi and OVSceneGraph-<version>-x64.msi.
With --stage the packages take copies of the files (in DIR/x86 and DIR/x64,
made afresh), which --sign signs before they go into the packages, and then
the packages themselves (tools/sign-files, with the certificate the
environment names); the build trees' own files are never changed. --symbols
puts the PDB of every module and program the packages install into DIR/x86
and DIR/x64, flat, under the name the file's CodeView record gives: a folder
for _NT_SYMBOL_PATH.
"""

import argparse
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import uuid
from xml.sax.saxutils import quoteattr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import registry_export  # noqa: E402

# Stable across versions: a later package upgrades an earlier one of the same
# architecture in place.
UPGRADE_CODES = {
    "x86": "6C1E3F52-8D0B-4F47-9A4B-2E6A1B3C9D01",
    "x64": "6C1E3F52-8D0B-4F47-9A4B-2E6A1B3C9D02",
}

INSTALL_FOLDER_COMPONENTS = {
    "x86": "6C1E3F52-8D0B-4F47-9A4B-2E6A1B3C9D11",
    "x64": "6C1E3F52-8D0B-4F47-9A4B-2E6A1B3C9D12",
}

# What each feature installs beside the module, in the folder of each bitness.
PRODUCT_FILES = ["OVSceneGraph.dll", "TesselDownload.dll", "TesselSystemObject.dll", "OVSceneGraph.tlb"]
DEMO_FILES = ["OVDemoComponents.dll", "OVDemoHost.exe", "scene_group.vbs"]

# The registrations a package takes over, in the order a user would run them
# (the 32-bit ones first): (feature, bitness, tool, file it registers).
REGISTRATIONS = [
    ("Product", 32, "regsvr32", "OVSceneGraph.dll"),
    ("Product", 32, "regtlb", "OVSceneGraph.tlb"),
    ("Demo", 32, "regsvr32", "OVDemoComponents.dll"),
    ("Product", 64, "regsvr32", "OVSceneGraph.dll"),
    ("Product", 64, "regtlb", "OVSceneGraph.tlb"),
    ("Demo", 64, "regsvr32", "OVDemoComponents.dll"),
]

# Where the capture puts each bitness's files inside its prefix: every path
# the registration writes below it becomes a path of the installed file.
STAGE = {32: "C:\\ovsg-stage\\x86", 64: "C:\\ovsg-stage\\x64"}
FOLDER_NAME = {32: "x86", 64: "x64"}
HKLM_SOFTWARE = "HKEY_LOCAL_MACHINE\\Software"
# The repository: tools/new-wine-prefix makes the scratch prefix.
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Starts a Windows program with the loader of its bitness (of the file, or
# --32/--64 for a program named by its Windows path). Debian's `wine` is the
# 32-bit loader: a system program it starts by its Windows path comes from
# syswow64 whatever the path says.
WINE_START = os.path.join(ROOT, "tools", "wine-start")


def log(text):
    print("[package] " + text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- capture

class ScratchPrefix:
    """A Wine prefix of its own; its server is stopped and the folder removed at the end."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="ovsg-capture-")
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.log = os.path.join(self.path, "wine.log")

    def __enter__(self):
        # A copy of the run's pristine prefix where it has one, else a wineboot.
        self.run([os.path.join(ROOT, "tools", "new-wine-prefix")], wine=None)
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *_):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.path, ignore_errors=True)

    def run(self, command, wine=(WINE_START,)):
        # Output to a file: a process Wine leaves running must not hold a pipe of ours.
        with open(self.log, "ab") as out:
            status = subprocess.run(list(wine or ()) + command, env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=out).returncode
        if status != 0:
            sys.stderr.write(open(self.log, errors="replace").read())
            raise SystemExit("%s failed (exit %d)" % (" ".join(command), status))

    def drive_c(self, windows_path):
        return os.path.join(self.path, "drive_c", windows_path[3:].replace("\\", "/"))

    def export(self):
        """HKLM\\Software as the 64-bit reg.exe exports it: both views, the classes of both included."""
        out = os.path.join(self.path, "export.reg")
        self.run(["C:\\windows\\system32\\reg.exe", "export", HKLM_SOFTWARE, "C:\\export.reg", "/y"], (WINE_START, "--64"))
        shutil.move(self.drive_c("C:\\export.reg"), out)
        return registry_export.read(out)


def system_tool(bits, name):
    """The command that starts the system program of that bitness."""
    folder = "syswow64" if bits == 32 else "system32"
    return [WINE_START, "--%d" % bits, "C:\\windows\\%s\\%s" % (folder, name)]


def capture(bin_folders, output):
    records = []
    with ScratchPrefix() as prefix:
        for bits, stage in STAGE.items():
            folder = prefix.drive_c(stage)
            os.makedirs(folder)
            for name in PRODUCT_FILES + DEMO_FILES:
                shutil.copy2(os.path.join(bin_folders[bits], name), folder)
        state = prefix.export()
        for feature, bits, tool, name in REGISTRATIONS:
            target = STAGE[bits] + "\\" + name
            if tool == "regsvr32":
                command = system_tool(bits, "regsvr32.exe")
                prefix.run(command + ["/s", target], wine=None)
            else:
                prefix.run([os.path.join(bin_folders[bits], "regtlb.exe"), target])
            after = prefix.export()
            added, removed = registry_export.difference(state, after)
            if removed:
                raise SystemExit("registering %s removed %s" % (target, sorted(removed)))
            records.append({"feature": feature, "bits": bits, "file": name,
                            "entries": [[key, value, data] for (key, value), data in sorted(added.items(),
                                                                                           key=str)]})
            log("%d-bit %s %s: %d entries" % (bits, tool, name, len(added)))
            state = after
    with open(output, "w") as out:
        json.dump(records, out, indent=1)


# ---------------------------------------------------------------- rows

def registry_location(key):
    """(view, root, key) of an exported key: view "main" for the 64-bit view and
    the keys both views share, "wow" for the 32-bit view. Wine shows a shared key
    below Wow6432Node as well (a link to the one key)."""
    if not key.lower().startswith(HKLM_SOFTWARE.lower() + "\\"):
        raise SystemExit("registration wrote outside HKLM\\Software: " + key)
    path = key[len(HKLM_SOFTWARE) + 1:]
    lower = path.lower()
    for prefix in ("classes\\wow6432node\\", "wow6432node\\classes\\"):
        if lower.startswith(prefix):
            return "wow", "HKCR", path[len(prefix):]
    if lower.startswith("classes\\"):
        return "main", "HKCR", path[len("classes\\"):]
    if lower.startswith("wow6432node\\"):
        return "wow", "HKLM", "Software\\" + path[len("wow6432node\\"):]
    return "main", "HKLM", "Software\\" + path


def formatted_path(data, bits, file_ids):
    """The captured data with the stage's paths as the installer's formatted references."""
    text = data[4:] if data.startswith("\\\\?\\") else data
    stage = STAGE[bits]
    lower = text.lower()
    if lower in (stage.lower(), stage.lower() + "\\"):
        return "[%s]" % folder_id(bits)
    if lower.startswith(stage.lower() + "\\"):
        name = text[len(stage) + 1:]
        if (bits, name.lower()) not in file_ids:
            raise SystemExit("registration names %s, which no package installs" % text)
        return "[#%s]" % file_ids[(bits, name.lower())]
    if "ovsg-stage" in lower:
        raise SystemExit("cannot place the path in " + data)
    # Not a path of ours: the installer's formatting must keep it as it is.
    text = text.replace("[", "\x01").replace("]", "[\\]]").replace("\x01", "[\\[]")
    return "#" + text if text.startswith("#") else text


def package_value(data, bits, file_ids):
    kind, value = data
    if kind == "string":
        return "string", formatted_path(value, bits, file_ids)
    if kind == "dword":
        return "integer", str(int(value, 16))
    raise SystemExit("no package row for %s data %s" % (kind, value))


def registry_rows(records, bits_included, file_ids):
    """{(feature, component bitness, file): [(root, key, name, type, value)]}.

    Every place in the registry is written by the last registration that
    wrote it, as a user running them in order leaves it. In a package with
    64-bit components, what a 32-bit registration wrote in the 64-bit view
    (the type library's interfaces, the keys both views share) is written by
    the 64-bit component of the same file; in a 32-bit package the 32-bit
    component writes all of it in its own view."""
    owner = {}
    for record in records:
        if record["bits"] not in bits_included:
            continue
        for key, name, data in record["entries"]:
            if name is None:
                continue  # keys are made by the values written in them
            view, root, path = registry_location(key)
            location = (view, root, path.lower(), name.lower())
            owner.pop(location, None)
            owner[location] = (record, root, path, name, data)
    rows = {}
    written = set()
    for (view, root, lower_path, lower_name), (record, root, path, name, data) in owner.items():
        bits = record["bits"]
        if bits == 64 and view == "wow":
            main = owner.get(("main", root, lower_path, lower_name))
            if main and main[0] is record and main[4] == data:
                continue  # the key both views share, seen through its link
            raise SystemExit("a 64-bit registration wrote the 32-bit view: [%s] %s" % (path, name))
        component_bits = 64 if view == "main" and 64 in bits_included else 32 if bits == 32 else 64
        place = (component_bits, root, lower_path, lower_name)
        if place in written:
            continue  # a 32-bit package writes a key of both views once, in its own
        written.add(place)
        kind, value = package_value(data, bits, file_ids)
        rows.setdefault((record["feature"], component_bits, record["file"]), []).append(
            (root, path, name, kind, value))
    return rows


# ---------------------------------------------------------------- source

def short_id(kind, *parts):
    return kind + "_" + hashlib.sha1("\0".join(parts).encode()).hexdigest()[:24]


def folder_id(bits):
    return "INSTALLDIR_" + FOLDER_NAME[bits].upper()


class Source:
    def __init__(self):
        self.lines = []
        self.features = {}

    def add(self, text, depth):
        self.lines.append("  " * depth + text)

    def component(self, feature, bits, source, file_id, rows, depth):
        component_id = "c" + file_id[1:]
        self.add('<Component Id="%s" Guid="*"%s>' % (component_id, ' Win64="yes"' if bits == 64 else ""), depth)
        # wixl takes sources relative to its folder only; it runs in /.
        source_path = os.path.relpath(os.path.abspath(source), "/")
        self.add('<File Id="%s" Source=%s KeyPath="yes"/>' % (file_id, quoteattr(source_path)), depth + 1)
        for root, key, name, kind, value in rows:
            self.add('<RegistryValue Root="%s" Key=%s%s Type="%s" Value=%s/>' %
                     (root, quoteattr(key), ' Name=%s' % quoteattr(name) if name else "", kind, quoteattr(value)),
                     depth + 1)
        self.add("</Component>", depth)
        self.features.setdefault(feature, []).append(component_id)


def harvest(source, folder, bits, depth, relative="."):
    """The folder's files as components of the SDK feature, its subfolders as directories."""
    here = os.path.join(folder, relative)
    for name in sorted(os.listdir(here)):
        path = os.path.join(here, name)
        rel = os.path.normpath(os.path.join(relative, name))
        if os.path.isdir(path):
            sub_id = short_id("d", "sdk", rel)
            source.add('<Directory Id="%s" Name=%s>' % (sub_id, quoteattr(name)), depth)
            harvest(source, folder, bits, depth + 1, rel)
            source.add("</Directory>", depth)
        else:
            source.component("SDK", bits, os.path.abspath(path), short_id("f", "sdk", rel), [], depth)
    # Every folder is the installer's through a component that creates it, its
    # subfolders' before its own, so that the removal takes each away once
    # it is empty. A folder whose files' components are the only ones in it
    # is not enough: Wine's installer tries such a folder when it removes
    # one of those components, while a subfolder may still hold files, and
    # never tries again (an empty sdk folder was left behind).
    component_id = short_id("c", "sdk-folder", relative)
    # A component without a file has no key path to derive its GUID from.
    guid = uuid.uuid5(uuid.UUID(UPGRADE_CODES["x64"]), "sdk folder " + relative.replace(os.sep, "/"))
    source.add('<Component Id="%s" Guid="%s"%s><CreateFolder/></Component>' %
               (component_id, str(guid).upper(), ' Win64="yes"' if bits == 64 else ""), depth)
    source.features.setdefault("SDK", []).append(component_id)


# The packages' Manufacturer: the company the build trees' version resources
# name (OVSceneGraph-company.txt, written by cmake/version_resource.cmake in
# the folder above bin/). Both trees were to be configured alike.
def read_manufacturer(bin_folders):
    names = set()
    for bits, folder in sorted(bin_folders.items()):
        path = os.path.join(os.path.dirname(os.path.abspath(folder)), "OVSceneGraph-company.txt")
        try:
            with open(path) as company:
                names.add(company.read().strip())
        except OSError as error:
            raise SystemExit("no company name of the %d-bit tree: %s" % (bits, error))
    if len(names) != 1 or not next(iter(names)):
        raise SystemExit("the build trees name different companies, or none: %s" % sorted(names))
    return names.pop()


def write_source(arch, version, bin_folders, records, sdk, manufacturer):
    bitnesses = [32] if arch == "x86" else [32, 64]
    file_ids = {}
    for bits in bitnesses:
        for name in PRODUCT_FILES + DEMO_FILES:
            file_ids[(bits, name.lower())] = short_id("f", FOLDER_NAME[bits], name.lower())
    rows = registry_rows(records, bitnesses, file_ids)
    source = Source()
    program_files = "ProgramFilesFolder" if arch == "x86" else "ProgramFiles64Folder"
    depth = 4
    for bits in bitnesses:
        source.add('<Directory Id="%s" Name="%s">' % (folder_id(bits), FOLDER_NAME[bits]), depth)
        for feature, names in (("Product", PRODUCT_FILES), ("Demo", DEMO_FILES)):
            for name in names:
                source.component(feature, bits, os.path.abspath(os.path.join(bin_folders[bits], name)),
                                 file_ids[(bits, name.lower())], rows.pop((feature, bits, name), []), depth + 1)
        source.add("</Directory>", depth)
    if rows:
        raise SystemExit("registration rows of no installed file: %s" % sorted(rows))
    # The product's own folder holds only folders: a component of its own
    # makes it the installer's, so that the removal takes it away too.
    source.add('<Component Id="InstallFolder" Guid="%s"%s><CreateFolder/></Component>' %
               (INSTALL_FOLDER_COMPONENTS[arch], ' Win64="yes"' if arch == "x64" else ""), depth)
    source.features.setdefault("Product", []).append("InstallFolder")
    if sdk:
        source.add('<Directory Id="INSTALLDIR_SDK" Name="sdk">', depth)
        harvest(source, sdk, bitnesses[-1], depth + 1)
        source.add("</Directory>", depth)
    body = "\n".join(source.lines)

    def feature_refs(name):
        return "\n".join('      <ComponentRef Id="%s"/>' % c for c in source.features.get(name, []))

    sdk_feature = ""
    if "SDK" in source.features:
        sdk_feature = """    <Feature Id="SDK" Level="1" Title="Host SDK"
             Description="Header, identifiers, type libraries, import libraries and CMake package for host projects">
%s
    </Feature>
""" % feature_refs("SDK")
    title = "OVSceneGraph (%s)" % ("32-bit" if arch == "x86" else "64-bit and 32-bit")
    return """<?xml version="1.0" encoding="utf-8"?>
<!-- Written by packaging/make_packages.py; do not edit. -->
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="{title}" Language="1033" Version="{version}" Manufacturer={manufacturer}
           UpgradeCode="{upgrade}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"
             Description="OVSceneGraph scene graph COM server {version}"/>
    <MajorUpgrade DowngradeErrorMessage="A later version of OVSceneGraph is already installed."/>
    <Media Id="1" Cabinet="product.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="{program_files}">
        <Directory Id="INSTALLDIR" Name="OVSceneGraph">
{body}
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Product" Level="1" Absent="disallow" Title="OVSceneGraph"
             Description="The scene graph COM server, its sibling libraries and its type library, registered">
{product}
    </Feature>
{sdk_feature}    <Feature Id="Demo" Level="1000" Title="Demo components and host"
             Description="Working scene components, the demo host and a script example">
{demo}
    </Feature>
  </Product>
</Wix>
""".format(title=title, version=version, upgrade=UPGRADE_CODES[arch], program_files=program_files, body=body,
           product=feature_refs("Product"), demo=feature_refs("Demo"), sdk_feature=sdk_feature,
           manufacturer=quoteattr(manufacturer))


def build(args):
    bin_folders = {32: args.bin32, 64: args.bin64}
    manufacturer = read_manufacturer(bin_folders)
    records = json.load(open(args.registration))
    os.makedirs(args.output, exist_ok=True)
    work = os.path.join(args.output, "obj")
    os.makedirs(work, exist_ok=True)
    msis = [os.path.join(args.output, "OVSceneGraph-%s-%s.msi" % (args.version, arch)) for arch in ("x86", "x64")]
    # A run that fails leaves no package of an earlier one behind, which could
    # pass for this one's (unsigned where this one was to be signed).
    for msi in msis:
        if os.path.exists(msi):
            os.remove(msi)
    if args.symbols:
        write_symbols(bin_folders, args.symbols)
    if args.stage:
        bin_folders = stage(bin_folders, args.stage)
        if args.sign:
            sign([os.path.join(bin_folders[bits], name) for bits in (32, 64) for name in shipped_programs()])
    for arch, msi in zip(("x86", "x64"), msis):
        wxs = os.path.join(work, "OVSceneGraph-%s.wxs" % arch)
        with open(wxs, "w") as out:
            out.write(write_source(arch, args.version, bin_folders, records, args.sdk, manufacturer))
        subprocess.run(["wixl", "-a", arch, "-o", os.path.abspath(msi), os.path.abspath(wxs)], check=True, cwd="/")
        log("wrote " + msi)
    if args.sign:
        try:
            sign(msis)
        except SystemExit:
            for msi in msis:
                os.remove(msi)  # never left behind unsigned
            raise


# ---------------------------------------------------------------- staging, symbols, signing

def shipped_programs():
    """The modules and programs the packages install (in the folder of each bitness)."""
    return [name for name in PRODUCT_FILES + DEMO_FILES if name.lower().endswith((".dll", ".exe"))]


def stage(bin_folders, folder):
    """Copies of every file the packages install, in folder/x86 and folder/x64; their folders."""
    staged = {}
    for bits in (32, 64):
        staged[bits] = os.path.join(folder, FOLDER_NAME[bits])
        shutil.rmtree(staged[bits], ignore_errors=True)
        os.makedirs(staged[bits])
        for name in PRODUCT_FILES + DEMO_FILES:
            shutil.copy2(os.path.join(bin_folders[bits], name), staged[bits])
    return staged


def sign(files):
    """Signs the files in place (tools/sign-files reads the certificate from the environment)."""
    status = subprocess.run([os.path.join(ROOT, "tools", "sign-files")] + files).returncode
    if status != 0:
        raise SystemExit("signing failed (exit %d): no package written" % status)


def codeview_record(data):
    """(GUID as its 16 bytes in the file, age, PDB name) of a PE image's CodeView
    (RSDS) debug record, or None when it has none; SystemExit when it is not a
    well-formed PE."""
    def unpack(layout, offset):
        if offset < 0 or offset + struct.calcsize(layout) > len(data):
            raise SystemExit("not a well-formed PE file (a field past its end)")
        return struct.unpack_from(layout, data, offset)

    if data[:2] != b"MZ":
        raise SystemExit("not a PE file (no MZ header)")
    (pe,) = unpack("<I", 0x3C)
    if unpack("<4s", pe)[0] != b"PE\0\0":
        raise SystemExit("not a PE file (no PE signature)")
    optional = pe + 24
    (magic,) = unpack("<H", optional)
    directories = {0x10B: optional + 96, 0x20B: optional + 112}.get(magic)
    if directories is None:
        raise SystemExit("not a PE file (optional header magic %#x)" % magic)
    (count,) = unpack("<I", directories - 4)
    if count <= 6:
        return None
    # The debug directory's file offsets (PointerToRawData) need no section table.
    debug_rva, debug_size = unpack("<II", directories + 6 * 8)
    if debug_rva == 0 or debug_size == 0:
        return None
    (sections,) = unpack("<H", pe + 6)
    (optional_size,) = unpack("<H", pe + 20)
    table = optional + optional_size
    debug_offset = None
    for index in range(sections):
        size, address, raw_size, raw_pointer = unpack("<IIII", table + 40 * index + 8)
        if address <= debug_rva < address + max(size, raw_size):
            debug_offset = raw_pointer + debug_rva - address
    if debug_offset is None:
        raise SystemExit("not a well-formed PE file (the debug directory is in no section)")
    for entry in range(debug_size // 28):
        kind, size, _, pointer = unpack("<IIII", debug_offset + 28 * entry + 12)
        if kind != 2 or size < 24 or unpack("<4s", pointer)[0] != b"RSDS":
            continue
        guid, age = unpack("<16sI", pointer + 4)
        name = bytes(data[pointer + 24:pointer + size]).split(b"\0")[0].decode("utf-8", "replace")
        return guid, age, name
    return None


def pdb_name(recorded):
    """The file name a debugger looks the PDB up by: the record's last path component."""
    return recorded.replace("\\", "/").rsplit("/", 1)[-1]


def write_symbols(bin_folders, folder):
    """The PDB of every shipped module and program, from beside it in its build tree."""
    for bits in (32, 64):
        target = os.path.join(folder, FOLDER_NAME[bits])
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target)
        for program in shipped_programs():
            path = os.path.join(bin_folders[bits], program)
            with open(path, "rb") as image:
                try:
                    record = codeview_record(image.read())
                except SystemExit as error:
                    raise SystemExit("%s: %s" % (path, error))
            if record is None or not pdb_name(record[2]):
                raise SystemExit("%s names no PDB (built without symbols?)" % path)
            name = pdb_name(record[2])
            pdb = os.path.join(bin_folders[bits], name)
            if not os.path.isfile(pdb):
                raise SystemExit("%s names %s, which is not beside it" % (path, name))
            shutil.copy2(pdb, os.path.join(target, name))
    log("wrote the symbols of %d files into %s" % (2 * len(shipped_programs()), folder))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["capture", "build"])
    parser.add_argument("--bin32", required=True)
    parser.add_argument("--bin64", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--registration")
    parser.add_argument("--version")
    parser.add_argument("--sdk")
    parser.add_argument("--stage")
    parser.add_argument("--sign", action="store_true")
    parser.add_argument("--symbols")
    args = parser.parse_args()
    if args.command == "capture":
        capture({32: args.bin32, 64: args.bin64}, args.output)
    else:
        if not args.version or not args.registration:
            parser.error("build needs --version and --registration")
        if args.sign and not args.stage:
            parser.error("--sign signs the staged copies: it needs --stage")
        build(args)


if __name__ == "__main__":
    main()
