#!/usr/bin/env python3
"""registry_diff.py BEFORE.reg AFTER.reg: prints what differs between two
`reg export` files and exits 1 when anything does.

Left out, by name: the empty keys Wine's own msiexec keeps in the registry
after every install and removal, whatever the package (WINE_INSTALLER_KEYS).
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
import registry_export  # noqa: E402

# Empty keys Wine's Windows Installer service makes for its own records on
# the first install and keeps when the last product is gone (Windows keeps
# them too). Only these keys and only empty: a value or a product's subkey
# left below them is still a difference.
WINE_INSTALLER_KEYS = {key.lower() for key in [
    "HKEY_CLASSES_ROOT\\Installer",
    "HKEY_CLASSES_ROOT\\Installer\\Features",
    "HKEY_CLASSES_ROOT\\Installer\\Products",
    "HKEY_CLASSES_ROOT\\Installer\\UpgradeCodes",
    "HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer",
    "HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer\\Features",
    "HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer\\Products",
    "HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer\\UpgradeCodes",
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes",
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData",
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18",
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components",
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products",
]}


def ignored(entry):
    """One of those keys, as a key: a value or another key below it is an entry of its own."""
    key, name = entry
    return name is None and key.lower() in WINE_INSTALLER_KEYS


def main():
    before = registry_export.read(sys.argv[1])
    after = registry_export.read(sys.argv[2])
    added, removed = registry_export.difference(before, after)
    lines = ["+ " + registry_export.describe(e, d) for e, d in sorted(added.items(), key=str) if not ignored(e)]
    lines += ["- " + registry_export.describe(e, d) for e, d in sorted(removed.items(), key=str)]
    if lines:
        print("%s -> %s differ:" % (os.path.basename(sys.argv[1]), os.path.basename(sys.argv[2])))
        print("\n".join(lines[:200]))
        sys.exit(1)


if __name__ == "__main__":
    main()
