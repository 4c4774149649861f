#!/usr/bin/env python3
"""Reads a ZIP archive with Python's zipfile (independent of the writer) and
prints one JSON object: the entries in archive order with their stored
properties, the result of the CRC check, and optionally writes one entry's
bytes to a file.

usage: recordings_zip_listing.py ARCHIVE [ENTRY OUTPUT]
"""
import json
import sys
import zipfile

archive = sys.argv[1]
with zipfile.ZipFile(archive) as z:
    entries = []
    for info in z.infolist():
        entries.append({
            "name": info.filename,
            "method": info.compress_type,
            "date_time": list(info.date_time),
            "mode": info.external_attr >> 16,
            "create_system": info.create_system,
            "encrypted": bool(info.flag_bits & 0x1),
            "comment": info.comment.decode("latin-1"),
            "extra": info.extra.hex(),
            "size": info.file_size,
        })
    bad = z.testzip()
    if len(sys.argv) == 4:
        with open(sys.argv[3], "wb") as out:
            out.write(z.read(sys.argv[2]))
    print(json.dumps({"entries": entries, "first_bad": bad, "comment": z.comment.decode("latin-1")}))
