#!/usr/bin/env python3
"""Writes HTMLEntities.plist: the 252 named character references of HTML 4.01 plus
"apos", as a binary property list (entity name -> one-character string).

Python's html.entities.name2codepoint is exactly the HTML 4.01 table. Run it again only
when the table should change; the output is committed and compiled into the library.
"""
import html.entities
import os
import plistlib
import sys

table = {name: chr(code) for name, code in html.entities.name2codepoint.items()}
table["apos"] = "'"
if len(table) != 253:
    sys.exit("unexpected entity count %d" % len(table))

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "HTMLEntities.plist")
with open(out, "wb") as f:
    plistlib.dump(table, f, fmt=plistlib.FMT_BINARY, sort_keys=True)
print("wrote %s with %d entries" % (out, len(table)))
