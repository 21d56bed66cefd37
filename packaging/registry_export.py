"""Reading `reg export` files and comparing two of them.

A registry state is a dict {(key, value name): (type, data)}, with key paths
as exported (HKEY_LOCAL_MACHINE\\Software\\...) and "" as the name of a key's
default value. Keys without values are kept as (key, None) entries, so that a
key left behind empty shows as a difference too.
"""

import re

_STRING = r'"((?:[^"\\]|\\.)*)"'
_VALUE = re.compile(r'^(?:@|' + _STRING + r')=(.*)$', re.S)


def _unescape(text):
    return re.sub(r'\\(.)', r'\1', text)


def _logical_lines(text):
    """Lines with the export's backslash continuations joined."""
    pending = ""
    for line in text.splitlines():
        if pending:
            line = pending + line.lstrip()
            pending = ""
        if line.endswith("\\") and not line.startswith("["):
            # A continued hex list ends with ",\"; a string ending in an
            # escaped backslash ends with "\\"" and is not continued.
            if re.search(r'(hex(\([0-9a-f]+\))?:.*),\\$', line):
                pending = line[:-1]
                continue
        yield line


def read(path):
    """The state a `reg export` file holds (UTF-16 with a byte-order mark, or UTF-8)."""
    raw = open(path, "rb").read()
    if raw.startswith(b"\xff\xfe") or raw.startswith(b"\xfe\xff"):
        text = raw.decode("utf-16")
    else:
        text = raw.decode("utf-8-sig")
    state = {}
    key = None
    for line in _logical_lines(text):
        if not line.strip() or line.startswith("Windows Registry Editor") or line.startswith("REGEDIT"):
            continue
        if line.startswith("[") and line.rstrip().endswith("]"):
            key = line.strip()[1:-1]
            state[(key, None)] = None
            continue
        match = _VALUE.match(line)
        if not match or key is None:
            raise ValueError("%s: cannot read line %r" % (path, line))
        name = "" if line.startswith("@") else _unescape(match.group(1))
        data = match.group(2)
        if data.startswith('"') and data.endswith('"'):
            state[(key, name)] = ("string", _unescape(data[1:-1]))
        else:
            kind, _, rest = data.partition(":")
            state[(key, name)] = (kind, rest.replace(" ", ""))
    return state


def difference(before, after):
    """(added or changed, removed): entries of `after` not equal in `before`, and entries gone."""
    added = {entry: data for entry, data in after.items() if entry not in before or before[entry] != data}
    removed = {entry: data for entry, data in before.items() if entry not in after}
    return added, removed


def describe(entry, data):
    key, name = entry
    if name is None:
        return "[%s]" % key
    return "[%s] %s = %s" % (key, name or "@", data)
