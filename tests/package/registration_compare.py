#!/usr/bin/env python3
"""registration_compare.py --package BEFORE INSTALLED INSTALL_FOLDER --by-hand BEFORE REGISTERED FOLDER

The classes (HKLM\\Software\\Classes, both views) the package's install added
against those registration by hand added to another fresh prefix. Paths are compared below their folders, in
Windows's case-insensitive way, without the long-path prefix the type
library's registration adds and without a trailing backslash. Exit 1 and the
differences when they differ.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
import registry_export  # noqa: E402

CLASSES = "hkey_local_machine\\software\\classes\\"
# The Windows Installer's own records of products and features live there too.
INSTALLER = CLASSES + "installer\\"


def registration(before, after, folder):
    added, removed = registry_export.difference(registry_export.read(before), registry_export.read(after))
    folder = folder.lower().rstrip("\\")
    rows = set()
    for (key, name), data in added.items():
        key = key.lower()
        if not key.startswith(CLASSES) or (key + "\\").startswith(INSTALLER):
            continue
        if data is not None:
            kind, text = data
            text = text[4:] if text.startswith("\\\\?\\") else text
            text = text.lower().rstrip("\\")
            if text.startswith(folder):
                text = "<folder>" + text[len(folder):]
            data = (kind, text)
        rows.add((key, (name or "").lower() if name is not None else None, data))
    return rows, removed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--package", nargs=3, required=True)
    parser.add_argument("--by-hand", nargs=3, required=True)
    args = parser.parse_args()
    before, installed, install_folder = args.package
    fresh, registered, by_hand_folder = args.by_hand
    package, _ = registration(before, installed, install_folder)
    by_hand, _ = registration(fresh, registered, by_hand_folder)
    # Keys that only hold others are not rows of their own in either.
    only_package = sorted(package - by_hand, key=str)
    only_by_hand = sorted(by_hand - package, key=str)
    for title, rows in (("written by the package only", only_package), ("written by hand only", only_by_hand)):
        if rows:
            print(title + ":")
            for key, name, data in rows:
                print("  [%s] %s = %s" % (key, "(key)" if name is None else name or "@", data))
    print("%d entries compared" % len(package & by_hand))
    sys.exit(1 if only_package or only_by_hand else 0)


if __name__ == "__main__":
    main()
