#!/usr/bin/env python3
"""Writes the config layout fixtures with Python's own json module.

For each case: <name>.input.json holds the file as found on disk, and
<name>.expected.json the bytes that saving it must give after the two live
texts (when given; every one is a valid setting, with the white space and
ideographic spaces a user may type around it) were copied into speed and
scroll_pixel_dist. The layout is
json.dumps(indent=4, ensure_ascii=False) with CR LF line ends.
cases.json lists the cases with their live texts (null: none copied).

Run from anywhere: python3 tests/config/make_fixtures.py
"""
import json
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

CASES = [
    # A calibrated file, written compactly by hand; the entries were edited.
    ("calibrated",
     '{"roi":[812,240,520,380],"grid":{"p11":[1010,410],"p12":[1140,410],'
     '"rx":250,"ry":310,"rdx":130,"rdy":-152},"lock":[1291,268],'
     '"matrix_size":[118,140],"speed":"0.3","scroll_pixel_dist":"85"}',
     " 0.5 ", "\u3000140\u3000"),
    # Members the program does not use, of every JSON type, before, between
    # and after its own; speed and distance are absent and go last.
    ("unknown_members",
     '{"note":"手动校准 v2","roi":null,"enabled":true,"disabled":false,'
     '"nothing":null,"count":42,"negative":-7,"zero":-0,'
     '"max_unsigned":18446744073709551615,"min_signed":-9223372036854775808,'
     '"grid":{"rx":1,"ry":2,"extra":{"deep":[[],{},[1,[2,{"k":"v"}]]]}},'
     '"ratio":0.5,"history":[{"at":"2024-01-01","ok":true},null,"x",3.25],'
     '"empty_object":{},"empty_array":[],"lock":[5,6],"matrix_size":null}',
     "0.2", "90"),
    # Reals as Python writes them back: shortest text that reads back.
    ("reals",
     '{"speed":0.5,"scroll_pixel_dist":90,"reals":[0.5,1e-05,1e+20,'
     '0.30000000000000004,100.0,1E5,-0.0,0.0001,0.00001,1e16,1e15,5e-324,'
     '1.7976931348623157e308,2.5e-7,123456789.125,1e22,0.1,-1.5E-10]}',
     None, None),
    # Text: non-ASCII as itself, only '"', '\' and control characters escaped.
    ("strings",
     '{"中文键":"攻击力提升·大","esc":"\\u4e2d\\u6587 \\ud83d\\ude00 \\/ \\u00e9",'
     '"controls":"\\u0000\\u0001\\u0008\\u0009\\u000a\\u000c\\u000d\\u001f|\\u007f",'
     '"quotes":"say \\"hi\\" \\\\ path\\\\to","line_sep":"a\\u2028b\\u2029c\\u00a0d",'
     '"":"empty key","k\\"\\n":"odd key","speed":"1"}',
     "  0.25\t", "\u3000120 "),
    # Repeated key: first place, last value (as Python's reader does).
    ("duplicates",
     '{"speed":"1","lock":[1,2],"speed":"2","roi":[],"lock":{}}',
     None, None),
    # Integers beyond 64 bits keep every digit, wherever they stand.
    ("big_integers",
     '{"big":12345678901234567890123,"below_min":-9223372036854775809,'
     '"above_max":18446744073709551616,"nested":[100000000000000000000,'
     '{"k":-123456789012345678901234567890}],"real":1e22,'
     '"speed":99999999999999999999}',
     None, None),
    # An empty record gets speed and distance appended.
    ("empty", '{}', "0.2", "90"),
    # Whitespace of every kind JSON allows, and an empty-ish nested grid.
    ("whitespace",
     ' \r\n\t{ "grid" : { } , "roi" : [ ] ,\r\n "lock" : [ 0 , -3 ] }\n\n',
     "", ""),
]


def plain(text):
    """A setting's text as the program saves it: trimmed, with full-width
    digits, signs and stops and the ideographic full stop made ASCII."""
    table = {0xFF10 + d: str(d) for d in range(10)}
    table.update({0xFF0E: ".", 0x3002: ".", 0xFF0B: "+", 0xFF0D: "-"})
    return text.strip().translate(table)


def main():
    os.makedirs(HERE, exist_ok=True)
    manifest = []
    for name, text, speed, dist in CASES:
        data = json.loads(text)
        if speed is not None:
            data["speed"] = plain(speed)
            data["scroll_pixel_dist"] = plain(dist)
        out = json.dumps(data, indent=4, ensure_ascii=False).replace("\n", "\r\n")
        with open(os.path.join(HERE, name + ".input.json"), "wb") as f:
            f.write(text.encode("utf-8"))
        with open(os.path.join(HERE, name + ".expected.json"), "wb") as f:
            f.write(out.encode("utf-8"))
        manifest.append({"name": name, "speed": speed, "dist": dist})
    with open(os.path.join(HERE, "cases.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
