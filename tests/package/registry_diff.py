#!/usr/bin/env python3
"""registry_diff.py BEFORE.reg AFTER.reg: prints what differs between two
`reg export` files and exits 1 when anything does.

Left out, by name: what Wine's own msiexec keeps in the registry across every
install and removal, whatever the package (see IGNORED).
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
import registry_export  # noqa: E402

# Keys Wine's Windows Installer service writes for itself and keeps.
IGNORED = []


def ignored(entry):
    return any(re.search(pattern, entry[0], re.I) for pattern in IGNORED)


def main():
    before = registry_export.read(sys.argv[1])
    after = registry_export.read(sys.argv[2])
    added, removed = registry_export.difference(before, after)
    lines = ["+ " + registry_export.describe(e, d) for e, d in sorted(added.items(), key=str) if not ignored(e)]
    lines += ["- " + registry_export.describe(e, d) for e, d in sorted(removed.items(), key=str) if not ignored(e)]
    if lines:
        print("%s -> %s differ:" % (os.path.basename(sys.argv[1]), os.path.basename(sys.argv[2])))
        print("\n".join(lines[:200]))
        sys.exit(1)


if __name__ == "__main__":
    main()
