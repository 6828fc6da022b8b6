#!/usr/bin/env python3
"""Regenerates the reference fixtures in fixtures/ from well-known implementations:
Python's difflib for the similarity ratio, Python's csv module (reading a file in
text mode, as a program would) for the lenient CSV reader, and the opencc command
line for traditional-to-simplified conversion.

Run from anywhere: /usr/bin/python3 tests/recognition/make_fixtures.py
The output is deterministic (fixed seed); commit the fixtures with this script."""
import csv
import difflib
import json
import os
import random
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")


def write(name, data):
    with open(os.path.join(OUT, name), "w", encoding="utf-8", newline="\n") as f:
        json.dump(data, f, ensure_ascii=False, indent=1)
        f.write("\n")


def ratio_cases(rng):
    alphabets = ["甲乙", "甲乙丙", "攻击力暴", "ab", "提升攻击", "甲乙丙丁戊己庚辛"]
    cases = []
    for _ in range(700):
        alphabet = rng.choice(alphabets)
        a = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 40)))
        b = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 40)))
        cases.append([a, b])
    # Second texts of 200 to 400 characters, where popular characters are left
    # out of the block search. Mixed alphabets make some characters popular and
    # others rare.
    for _ in range(120):
        common = rng.choice(["甲乙", "甲乙丙", "ab"])
        rare = "".join(chr(0x4E00 + rng.randint(0, 3000)) for _ in range(rng.randint(1, 400)))
        def text(n):
            return "".join(rng.choice(common) if rng.random() < 0.6 else rng.choice(rare) for _ in range(n))
        b = text(rng.randint(200, 400))
        a = text(rng.randint(0, 400)) if rng.random() < 0.7 else b[rng.randint(0, 50):rng.randint(100, 250)]
        cases.append([a, b])
    # Around the 200 threshold and with a nearly single-character text.
    for n in (199, 200, 201):
        b = "甲" * (n - 3) + "乙丙丁"
        cases.append(["甲乙丙丁", b])
        cases.append([b, "甲乙丙丁"])
        cases.append(["丙" + "甲" * 10, b])
    return [[a, b, difflib.SequenceMatcher(None, a, b).ratio()] for a, b in cases]


def csv_read(text):
    # Bytes as the file holds them; read the way a program reads a UTF-8 file
    # with an optional byte-order mark.
    with tempfile.NamedTemporaryFile("wb", delete=False) as f:
        f.write(text.encode("utf-8"))
        path = f.name
    try:
        with open(path, encoding="utf-8-sig") as f:
            return list(csv.reader(f))
    finally:
        os.unlink(path)


def csv_cases(rng):
    pieces = ["a", "b", ",", '"', '"', "\r", "\n", "\r\n", " ", "\u3000", "武器", "星级", "甲"]
    texts = [
        "",
        "\n",
        "武器,星级\r\n甲,6星\r\n",
        '武器,"a,b"\n"x""y",z',
        '"never closed,\nstill\r\nin it',
        'ab"c,"d"e,f',
        ' "q",x',
        "a,b,\n\n\nc\r\rd",
        "   \n",
        '""\n"",""',
    ]
    for _ in range(500):
        texts.append("".join(rng.choice(pieces) for _ in range(rng.randint(1, 30))))
    return [[t, csv_read(t)] for t in texts]


def opencc_cases():
    inputs = [
        "攻擊力提升", "暴擊率提升", "生命值", "攻擊力+15%，暴擊率", "終末地", "頭髮乾燥",
        "發現", "著作", "後來", "裡面", "雲端", "鐘錶", "體質強化", "傷害加成",
        "異常狀態", "技能冷卻", "源石技藝", "攻击力", "ATK 12.5%", "　全形空格　",
        "𠀀𪚥", "豈", "基質",
    ]
    out = []
    for text in inputs:
        converted = subprocess.run(["opencc", "-c", "t2s.json"], input=text.encode("utf-8"),
                                   stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")
        out.append([text, converted])
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(20261215)
    write("ratio_cases.json", ratio_cases(rng))
    write("csv_cases.json", csv_cases(rng))
    write("opencc_cases.json", opencc_cases())


if __name__ == "__main__":
    main()
