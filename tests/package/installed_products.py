#!/usr/bin/env python3
"""installed_products.py UNINSTALL.reg NAME: one line "DisplayName<TAB>DisplayVersion"
for each product in an export of the Uninstall key whose display name begins with NAME."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
import registry_export  # noqa: E402

state = registry_export.read(sys.argv[1])
products = {}
for (key, name), data in state.items():
    if name in ("DisplayName", "DisplayVersion") and data and data[0] == "string":
        products.setdefault(key, {})[name] = data[1]
for key, values in sorted(products.items()):
    if values.get("DisplayName", "").startswith(sys.argv[2]):
        print("%s\t%s" % (values["DisplayName"], values.get("DisplayVersion", "")))
