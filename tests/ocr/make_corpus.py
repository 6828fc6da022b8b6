#!/usr/bin/python3
"""Renders attribute panels like the game's, with their true text.

Usage: make_corpus.py OUT_DIR [--count N] [--seed S] [--fonts standard|other]

Writes OUT_DIR/panel_NNN.png (the panel as a capture shows it, before the
scan's preparation) and OUT_DIR/corpus.json:
  {"weapons": [[name, attr1, attr2, attr3], ...],
   "panels": [{"file": ..., "lines": [text, ...], "traits": [...]}, ...]}
"lines" are the texts in reading order: top to bottom, and on one row the
attribute name before its value. The same seed gives the same corpus.
"--fonts other" draws from a second set of typefaces (a Ming and a Kai in
several weights), none of them in the standard set.
"""
import argparse
import json
import os
import random

from PIL import Image, ImageDraw, ImageFilter, ImageFont

ATTRIBUTES = [
    "攻击力提升", "暴击率提升", "生命值提升", "主能力提升", "源石技艺强度提升", "物理伤害提升",
    "寒冷伤害提升", "治疗效率提升", "终结技充能效率提升", "敏捷提升", "力量提升", "智识提升",
    "意志提升", "灼热伤害提升", "电磁伤害提升", "暴击伤害提升",
]

# Each weapon wants three attributes; near neighbours (暴击率/暴击伤害,
# 寒冷/灼热/电磁伤害) make a misread character change the decision.
WEAPONS = [
    ["晨曦", "攻击力提升", "暴击率提升", "主能力提升"],
    ["寒霜", "寒冷伤害提升", "攻击力提升", "源石技艺强度提升"],
    ["炽炎", "灼热伤害提升", "暴击伤害提升", "敏捷提升"],
    ["雷鸣", "电磁伤害提升", "终结技充能效率提升", "智识提升"],
    ["磐石", "生命值提升", "力量提升", "意志提升"],
    ["回响", "治疗效率提升", "生命值提升", "智识提升"],
    ["断刃", "物理伤害提升", "暴击率提升", "力量提升"],
    ["织梦", "源石技艺强度提升", "终结技充能效率提升", "意志提升"],
    ["疾风", "敏捷提升", "攻击力提升", "物理伤害提升"],
    ["余烬", "暴击伤害提升", "灼热伤害提升", "主能力提升"],
]

HEADERS = ["基质属性", "附加属性", "词条"]
VALUES = ["+15%", "+12.5%", "+8.4%", "+20%", "+6%", "+30", "+120", "等级1", "等级2", "等级3", "等级4", "等级5"]

# Traditional forms. 擊, 屬 and 詞 are left out: the recogniser's dictionary
# lacks them, so they are never read (攻擊力 comes out as 攻力); a traditional
# client needs a correction for them.
TRADITIONAL = str.maketrans({
    "伤": "傷", "疗": "療", "终": "終", "结": "結", "艺": "藝", "强": "強", "识": "識",
    "级": "級", "电": "電", "热": "熱", "质": "質", "条": "條",
})

FONTS = [
    ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2),
    ("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", 2),
    ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", 2),
    ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc", 2),
    ("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0),
    ("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0),
    ("/usr/share/fonts/truetype/arphic/ukai.ttc", 0),
]

# Every font must hold the digits, signs and traditional forms drawn here
# (fc-list ':charset=30 25 2b 50b7 7d42 ...'); a missing glyph is drawn as a
# box, which no reader could read.
OTHER_FONTS = [
    ("/usr/share/fonts/truetype/arphic/uming.ttc", 0),
    ("/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Light.ttf", 0),
    ("/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf", 0),
    ("/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Bold.ttf", 0),
    ("/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKaiMono-Regular.ttf", 0),
]


def available_fonts(fonts):
    # Every font must be there: the corpus, and the accuracy floor set on it,
    # must be the same on every machine.
    missing = [p for p, _ in fonts if not os.path.exists(p)]
    if missing:
        raise SystemExit("make_corpus.py: fonts missing (scripts/install-deps installs them): " + ", ".join(missing))
    return fonts


def scene(rng, width, height):
    """A busy game-like background: a gradient with soft coloured blobs."""
    top = [rng.randrange(20, 200) for _ in range(3)]
    bottom = [rng.randrange(20, 200) for _ in range(3)]
    img = Image.new("RGB", (width, height))
    px = img.load()
    for y in range(height):
        t = y / max(1, height - 1)
        row = tuple(int(top[c] * (1 - t) + bottom[c] * t) for c in range(3))
        for x in range(width):
            px[x, y] = row
    draw = ImageDraw.Draw(img)
    for _ in range(rng.randrange(3, 9)):
        r = rng.randrange(10, max(11, width // 3))
        cx, cy = rng.randrange(width), rng.randrange(height)
        colour = tuple(rng.randrange(0, 256) for _ in range(3))
        draw.ellipse([cx - r, cy - r, cx + r, cy + r], fill=colour)
    return img.filter(ImageFilter.GaussianBlur(6))


def draw_icon(draw, rng, kind, x, cy, size, colour):
    h = size / 2
    if kind == "diamond":
        draw.polygon([(x + h, cy - h), (x + size, cy), (x + h, cy + h), (x, cy)], fill=colour)
    elif kind == "circle":
        draw.ellipse([x, cy - h, x + size, cy + h], fill=colour)
    elif kind == "ring":
        draw.ellipse([x, cy - h, x + size, cy + h], outline=colour, width=max(2, int(size / 6)))
    elif kind == "square":
        draw.rectangle([x, cy - h, x + size, cy + h], fill=colour)
    elif kind == "triangle":
        draw.polygon([(x, cy - h), (x + size, cy), (x, cy + h)], fill=colour)
    elif kind == "bullet":
        r = size / 4
        draw.ellipse([x + h - r, cy - r, x + h + r, cy + r], fill=colour)
    elif kind == "chevron":
        w = max(2, int(size / 5))
        draw.line([(x, cy - h), (x + h, cy), (x, cy + h)], fill=colour, width=w)
        draw.line([(x + h, cy - h), (x + size, cy), (x + h, cy + h)], fill=colour, width=w)


def panel_attributes(rng):
    roll = rng.random()
    weapon = rng.choice(WEAPONS)
    if roll < 0.55:  # the three a weapon wants, in any order
        attrs = weapon[1:]
        rng.shuffle(attrs)
    elif roll < 0.8:  # two of them and a different one: a near miss
        others = [a for a in ATTRIBUTES if a not in weapon]
        attrs = rng.sample(weapon[1:], 2) + [rng.choice(others)]
        rng.shuffle(attrs)
    else:  # anything, sometimes fewer lines
        attrs = rng.sample(ATTRIBUTES, rng.choice([1, 2, 3, 3]))
    return attrs


def render(rng, fonts):
    traits = []
    size = rng.randrange(16, 29)
    font_path, font_index = rng.choice(fonts)
    font = ImageFont.truetype(font_path, size, index=font_index)
    traits.append(os.path.basename(font_path) + f"@{size}")
    traditional = rng.random() < 0.12
    if traditional:
        traits.append("traditional")
    light = rng.random() < 0.15
    traits.append("dark-on-light" if light else "light-on-dark")
    icons = rng.random() < 0.45
    icon_kind = rng.choice(["diamond", "circle", "ring", "square", "triangle", "bullet", "chevron"])
    if icons:
        traits.append("icon:" + icon_kind)
    header = rng.choice(HEADERS) if rng.random() < 0.35 else None

    attrs = panel_attributes(rng)
    rows = []
    if header:
        rows.append((header.translate(TRADITIONAL) if traditional else header, None, False))
    for a in attrs:
        name = a.translate(TRADITIONAL) if traditional else a
        value = rng.choice(VALUES)
        if traditional:
            value = value.translate(TRADITIONAL)
        rows.append((name, value, icons))

    line_gap = int(size * rng.uniform(1.6, 2.2))
    margin = int(size * rng.uniform(0.8, 1.4))
    # The value column stands at least 1.2 text heights clear of the longest
    # name, as on the game's panels, and sometimes much further.
    icon_room = size * 1.7 if icons else 0
    widest = max(font.getlength(name) + (font.getlength(value) if value else 0) for name, value, _ in rows)
    width = int(max(widest + icon_room + size * rng.uniform(1.2, 2.5), size * rng.uniform(11, 17))) + 2 * margin
    height = margin * 2 + line_gap * (len(rows) - 1) + size + 4

    if light:
        panel_colour = tuple(rng.randrange(215, 246) for _ in range(3))
        text_colour = tuple([rng.randrange(15, 70)] * 3)
        value_colour = text_colour
        icon_colour = tuple(rng.randrange(40, 120) for _ in range(3))
        img = Image.new("RGB", (width, height), panel_colour)
    else:
        img = scene(rng, width, height)
        shade = rng.randrange(12, 45)
        alpha = rng.uniform(0.75, 0.92)
        overlay = Image.new("RGB", (width, height), (shade, shade, shade + rng.randrange(0, 12)))
        img = Image.blend(img, overlay, alpha)
        grey = rng.randrange(205, 256)
        text_colour = (grey, grey, max(0, grey - rng.randrange(0, 20)))
        value_colour = rng.choice([text_colour, (245, 205, 120), (150, 220, 255)])
        icon_colour = rng.choice([(240, 190, 80), (120, 200, 255), (220, 220, 220), (200, 120, 255)])

    draw = ImageDraw.Draw(img)
    truth = []
    for i, (name, value, with_icon) in enumerate(rows):
        top = margin + i * line_gap
        x = margin
        if with_icon:
            icon_size = size * rng.uniform(0.6, 0.95)
            draw_icon(draw, rng, icon_kind, x, top + size * 0.6, icon_size, icon_colour)
            x += int(icon_size + size * rng.uniform(0.3, 0.7))
        draw.text((x, top), name, font=font, fill=text_colour)
        truth.append(name)
        if value:
            right = width - margin
            vw = draw.textlength(value, font=font)
            draw.text((right - vw, top), value, font=font, fill=value_colour)
            truth.append(value)

    if rng.random() < 0.3:
        img = img.filter(ImageFilter.GaussianBlur(rng.uniform(0.5, 1.0)))
        traits.append("blur")
    if rng.random() < 0.3:
        sigma = rng.uniform(3, 8)
        noise = Image.effect_noise((width, height), sigma)
        px = img.load()
        npx = noise.load()
        for y in range(height):
            for x in range(width):
                d = npx[x, y] - 128
                r, g, b = px[x, y]
                px[x, y] = (min(255, max(0, r + d)), min(255, max(0, g + d)), min(255, max(0, b + d)))
        traits.append("noise")
    return img, truth, traits


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--count", type=int, default=32)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--fonts", choices=["standard", "other"], default="standard")
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    rng = random.Random(args.seed)
    fonts = available_fonts(FONTS if args.fonts == "standard" else OTHER_FONTS)
    panels = []
    for n in range(args.count):
        img, truth, traits = render(rng, fonts)
        name = f"panel_{n:03d}.png"
        # Saved as BGR-equivalent RGB PNG; OpenCV reads it back as the capture.
        img.save(os.path.join(args.out_dir, name))
        panels.append({"file": name, "lines": truth, "traits": traits})
    data = {"weapons": WEAPONS, "panels": panels}
    tmp = os.path.join(args.out_dir, "corpus.json.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False, indent=1)
    os.replace(tmp, os.path.join(args.out_dir, "corpus.json"))


if __name__ == "__main__":
    main()
