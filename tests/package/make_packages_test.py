#!/usr/bin/env python3
"""The package generator's decisions as tables: where a captured registry
entry lands (which component, which view), how a captured path becomes a
reference to an installed file, and which PDB a module's CodeView record
names."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
import make_packages as mp  # noqa: E402

CLASSES = "HKEY_LOCAL_MACHINE\\Software\\Classes\\"
WOW = "HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\"
WOW_ALIAS = "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Classes\\"
FILE_IDS = {(bits, name.lower()): "f%d_%s" % (bits, name) for bits in (32, 64)
            for name in mp.PRODUCT_FILES + mp.DEMO_FILES}


def record(bits, file, entries, feature="Product"):
    return {"feature": feature, "bits": bits, "file": file,
            "entries": [[key, name, ["string", data]] for key, name, data in entries]}


class RegistryRows(unittest.TestCase):
    def rows(self, records, bits):
        return {k: sorted(v) for k, v in mp.registry_rows(records, bits, FILE_IDS).items()}

    def test_where_entries_land(self):
        class32 = record(32, "OVSceneGraph.dll", [(WOW + "CLSID\\{C}", "", "Class"),
                                                  (WOW_ALIAS + "CLSID\\{C}", "", "Class")])
        shared32 = record(32, "OVSceneGraph.tlb", [(CLASSES + "TypeLib\\{L}\\1.0", "", "Lib"),
                                                   (WOW + "TypeLib\\{L}\\1.0", "", "Lib")])
        class64 = record(64, "OVSceneGraph.dll", [(CLASSES + "CLSID\\{C}", "", "Class64")])
        # A key both views share, which a 64-bit registration rewrites: seen through the link too.
        shared64 = record(64, "OVSceneGraph.tlb", [(CLASSES + "TypeLib\\{L}\\1.0", "", "Lib64"),
                                                   (WOW + "TypeLib\\{L}\\1.0", "", "Lib64")])
        cases = [
            # (records, bitnesses of the package, expected rows)
            ([class32], [32], {("Product", 32, "OVSceneGraph.dll"): [("HKCR", "CLSID\\{C}", "", "string", "Class")]}),
            ([class32], [32, 64], {("Product", 32, "OVSceneGraph.dll"):
                                   [("HKCR", "CLSID\\{C}", "", "string", "Class")]}),
            # A 32-bit package writes a key of both views once, in its own view.
            ([shared32], [32], {("Product", 32, "OVSceneGraph.tlb"):
                                [("HKCR", "TypeLib\\{L}\\1.0", "", "string", "Lib")]}),
            # A 64-bit package writes it from both: the 64-bit view is the 64-bit component's.
            ([shared32], [32, 64], {("Product", 32, "OVSceneGraph.tlb"):
                                    [("HKCR", "TypeLib\\{L}\\1.0", "", "string", "Lib")],
                                    ("Product", 64, "OVSceneGraph.tlb"):
                                    [("HKCR", "TypeLib\\{L}\\1.0", "", "string", "Lib")]}),
            # The last registration that wrote a place decides what it holds.
            ([shared32, shared64], [32, 64], {("Product", 64, "OVSceneGraph.tlb"):
                                              [("HKCR", "TypeLib\\{L}\\1.0", "", "string", "Lib64")]}),
            ([class32, class64], [32, 64], {("Product", 32, "OVSceneGraph.dll"):
                                            [("HKCR", "CLSID\\{C}", "", "string", "Class")],
                                            ("Product", 64, "OVSceneGraph.dll"):
                                            [("HKCR", "CLSID\\{C}", "", "string", "Class64")]}),
            # A 32-bit package leaves the 64-bit registrations out.
            ([class32, class64], [32], {("Product", 32, "OVSceneGraph.dll"):
                                        [("HKCR", "CLSID\\{C}", "", "string", "Class")]}),
        ]
        for records, bits, expected in cases:
            with self.subTest(records=[r["file"] + str(r["bits"]) for r in records], bits=bits):
                self.assertEqual(self.rows(records, bits), expected)

    def test_a_64_bit_registration_in_the_32_bit_view_alone_is_refused(self):
        stray = record(64, "OVSceneGraph.dll", [(WOW + "CLSID\\{C}", "", "Class")])
        with self.assertRaises(SystemExit):
            mp.registry_rows([stray], [32, 64], FILE_IDS)

    def test_keys_without_values_are_made_by_their_values(self):
        entries = {"feature": "Product", "bits": 32, "file": "OVSceneGraph.dll",
                   "entries": [[WOW + "CLSID\\{C}", None, None], [WOW + "CLSID\\{C}", "", ["string", "Class"]]]}
        self.assertEqual(self.rows([entries], [32]),
                         {("Product", 32, "OVSceneGraph.dll"): [("HKCR", "CLSID\\{C}", "", "string", "Class")]})


class FormattedPath(unittest.TestCase):
    def test_table(self):
        stage32 = mp.STAGE[32]
        cases = [
            (stage32 + "\\OVSceneGraph.dll", 32, "[#f32_OVSceneGraph.dll]"),
            # The type library's registration writes the long-path prefix.
            ("\\\\?\\" + stage32 + "\\OVSceneGraph.tlb", 32, "[#f32_OVSceneGraph.tlb]"),
            (stage32.upper() + "\\OVSCENEGRAPH.DLL", 32, "[#f32_OVSceneGraph.dll]"),
            ("\\\\?\\" + stage32, 32, "[INSTALLDIR_X86]"),
            (mp.STAGE[64] + "\\", 64, "[INSTALLDIR_X64]"),
            ("Both", 32, "Both"),
            ("{BB46B144-410C-4E60-8FE0-354B0B3E5A5D}", 32, "{BB46B144-410C-4E60-8FE0-354B0B3E5A5D}"),
            # Brackets are the installer's formatting: written as its escapes.
            ("a[b]c", 32, "a[\\[]b[\\]]c"),
            # A leading # would make the value a number.
            ("#1", 32, "##1"),
        ]
        for data, bits, expected in cases:
            with self.subTest(data=data):
                self.assertEqual(mp.formatted_path(data, bits, FILE_IDS), expected)

    def test_a_file_no_package_installs_is_refused(self):
        with self.assertRaises(SystemExit):
            mp.formatted_path(mp.STAGE[32] + "\\other.dll", 32, FILE_IDS)


def image(pe32_plus=True, record=b"RSDS" + bytes(range(16)) + (7).to_bytes(4, "little") + b"x.pdb\0",
          directories=16, debug=True):
    """A minimal PE image: headers, one section at RVA 0x1000 (file offset
    0x200) holding the debug directory and the record behind it."""
    optional_size = (112 if pe32_plus else 96) + 8 * directories
    data = bytearray(0x400)
    data[0:2] = b"MZ"
    data[0x3C:0x40] = (0x40).to_bytes(4, "little")
    data[0x40:0x44] = b"PE\0\0"
    data[0x46:0x48] = (1).to_bytes(2, "little")  # sections
    data[0x54:0x56] = optional_size.to_bytes(2, "little")
    optional = 0x58
    data[optional:optional + 2] = (0x20B if pe32_plus else 0x10B).to_bytes(2, "little")
    table = optional + (112 if pe32_plus else 96)
    data[table - 4:table] = directories.to_bytes(4, "little")
    if debug and directories > 6:
        data[table + 48:table + 56] = (0x1000).to_bytes(4, "little") + (28).to_bytes(4, "little")
    section = optional + optional_size
    data[section + 8:section + 24] = b"".join(v.to_bytes(4, "little") for v in (0x200, 0x1000, 0x200, 0x200))
    entry = 0x200
    data[entry + 12:entry + 28] = b"".join(v.to_bytes(4, "little") for v in (2, len(record), 0x101C, 0x21C))
    data[0x21C:0x21C + len(record)] = record
    return bytes(data)


class CodeViewRecord(unittest.TestCase):
    """Which PDB the symbols folder takes for a module: its CodeView record."""

    def test_table(self):
        named = (bytes(range(16)), 7, "x.pdb")
        cases = [
            ("PE32+", image(), named),
            ("PE32", image(pe32_plus=False), named),
            ("no debug directory", image(debug=False), None),
            ("too few data directories", image(directories=6), None),
            ("a record of another kind", image(record=b"NB10" + bytes(20)), None),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                self.assertEqual(mp.codeview_record(data), expected)

    def test_not_a_well_formed_pe_is_refused(self):
        for name, data in [("not MZ", b"ZM" + image()[2:]), ("cut short", image()[:0x60]),
                           ("no PE signature", image()[:0x40] + b"XX\0\0" + image()[0x44:])]:
            with self.subTest(name), self.assertRaises(SystemExit):
                mp.codeview_record(data)

    def test_the_pdb_is_looked_up_by_its_file_name(self):
        for recorded, expected in [("OVSceneGraph.pdb", "OVSceneGraph.pdb"),
                                   ("C:\\build\\bin\\OVSceneGraph.pdb", "OVSceneGraph.pdb"),
                                   ("/work/build/bin/x.pdb", "x.pdb"), ("", "")]:
            with self.subTest(recorded):
                self.assertEqual(mp.pdb_name(recorded), expected)


if __name__ == "__main__":
    unittest.main()
