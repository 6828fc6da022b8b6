#!/usr/bin/python3
"""Draws the window icon and the four guide pictures shown by the overlays.

Each guide picture shows a mock of the game's inventory screen with the part
the user must select marked on it: one grid cell (guide_matrix.png), the
attribute panel (guide_roi.png), the first cells of the grid
(guide_grid.png) and the lock icon (guide_lock.png).

Run with Debian's Python (python3-pil and fonts-noto-cjk):
    /usr/bin/python3 img/make_images.py
The generated files are committed, so the program never needs this script.
"""
import math
import os

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONT_FILE = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
BOLD_FILE = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
SC = 2  # drawn at twice the size, then scaled down for smooth edges
W, H = 680, 440

BG = (28, 31, 38)
PANEL = (40, 44, 54)
CELL = (58, 63, 76)
CELL_EDGE = (88, 94, 110)
GOLD = (232, 180, 60)
PURPLE = (160, 110, 220)
BLUE = (40, 110, 255)
RED = (235, 50, 50)
WHITE = (240, 240, 240)
GREY = (160, 166, 180)

# Grid layout of the mock inventory (in final pixels).
GRID_X, GRID_Y = 24, 70
CELL_SIZE, CELL_GAP = 52, 8
COLS, ROWS = 6, 5
PANEL_BOX = (416, 60, 660, 376)


def font(size, bold=False):
    return ImageFont.truetype(BOLD_FILE if bold else FONT_FILE, size * SC, index=2)  # index 2: SC face


def s(*values):
    return [v * SC for v in values]


def cell_box(row, col):
    x = GRID_X + (col - 1) * (CELL_SIZE + CELL_GAP)
    y = GRID_Y + (row - 1) * (CELL_SIZE + CELL_GAP)
    return (x, y, x + CELL_SIZE, y + CELL_SIZE)


def cell_centre(row, col):
    x0, y0, x1, y1 = cell_box(row, col)
    return ((x0 + x1) // 2, (y0 + y1) // 2)


def draw_crystal(d, cx, cy, r, colour):
    points = [(cx + r * math.cos(math.radians(a)) * 0.8, cy + r * math.sin(math.radians(a))) for a in range(-90, 270, 60)]
    d.polygon([(x * SC, y * SC) for x, y in points], fill=colour)
    d.line([(cx * SC, (cy - r) * SC), (cx * SC, (cy + r) * SC)], fill=(255, 255, 255), width=SC)


def draw_inventory(d):
    d.rectangle(s(0, 0, W, H), fill=BG)
    d.text(s(GRID_X, 22), "库存 · 基质", font=font(20, True), fill=WHITE)
    for row in range(1, ROWS + 1):
        for col in range(1, COLS + 1):
            x0, y0, x1, y1 = cell_box(row, col)
            d.rounded_rectangle(s(x0, y0, x1, y1), radius=4 * SC, fill=CELL, outline=CELL_EDGE, width=SC)
            rarity = GOLD if (row, col) not in {(4, 5), (4, 6), (5, 3), (5, 4), (5, 5), (5, 6)} else PURPLE
            d.rectangle(s(x0 + 2, y1 - 7, x1 - 2, y1 - 2), fill=rarity)
            draw_crystal(d, (x0 + x1) // 2, (y0 + y1) // 2 - 4, 14, rarity)


def draw_lock(d, cx, cy, colour=WHITE):
    """The lock icon; its centre is (cx, cy + 2)."""
    d.rounded_rectangle(s(cx - 9, cy - 3, cx + 9, cy + 11), radius=2 * SC, fill=colour)
    d.arc(s(cx - 6, cy - 13, cx + 6, cy + 1), 180, 360, fill=colour, width=3 * SC)
    d.ellipse(s(cx - 2, cy + 2, cx + 2, cy + 6), fill=PANEL)


LOCK_CENTRE = (630, 88)
ATTR_BOX = (428, 150, 648, 290)


def draw_panel(d):
    x0, y0, x1, y1 = PANEL_BOX
    d.rounded_rectangle(s(x0, y0, x1, y1), radius=6 * SC, fill=PANEL, outline=CELL_EDGE, width=SC)
    d.text(s(x0 + 14, y0 + 14), "高阶基质", font=font(18, True), fill=GOLD)
    draw_lock(d, *LOCK_CENTRE)
    draw_crystal(d, (x0 + x1) // 2, y0 + 62, 22, GOLD)
    lines = ["敏捷提升 +20", "攻击提升 +12%", "附术：寒冷伤害提升"]
    for i, text in enumerate(lines):
        d.text(s(ATTR_BOX[0] + 8, ATTR_BOX[1] + 12 + i * 40), text, font=font(16), fill=WHITE)
    d.text(s(x0 + 14, y1 - 40), "Lv.1  ·  可用于武器精炼", font=font(13), fill=GREY)


def caption(d, text, colour=BLUE):
    f = font(20, True)
    box = d.textbbox((0, 0), text, font=f)
    tw = (box[2] - box[0]) // SC
    x = (W - tw) // 2
    d.rounded_rectangle(s(x - 12, H - 44, x + tw + 12, H - 8), radius=6 * SC, fill=(255, 255, 255))
    d.text(s(x, H - 42), text, font=f, fill=colour)


def dashed_rect(d, box, colour, width=4, dash=10):
    x0, y0, x1, y1 = box
    for a, b, horizontal, fixed in ((x0, x1, True, y0), (x0, x1, True, y1), (y0, y1, False, x0), (y0, y1, False, x1)):
        pos = a
        while pos < b:
            end = min(pos + dash, b)
            if horizontal:
                d.line(s(pos, fixed, end, fixed), fill=colour, width=width * SC)
            else:
                d.line(s(fixed, pos, fixed, end), fill=colour, width=width * SC)
            pos += dash * 2


def cursor(d, x, y):
    pts = [(x, y), (x, y + 22), (x + 6, y + 16), (x + 11, y + 26), (x + 15, y + 24), (x + 10, y + 14), (x + 18, y + 14)]
    d.polygon([(px * SC, py * SC) for px, py in pts], fill=WHITE, outline=(0, 0, 0))


def target(d, x, y, label=None):
    d.ellipse(s(x - 13, y - 13, x + 13, y + 13), outline=RED, width=3 * SC)
    d.line(s(x - 20, y, x + 20, y), fill=RED, width=2 * SC)
    d.line(s(x, y - 20, x, y + 20), fill=RED, width=2 * SC)
    d.ellipse(s(x - 3, y - 3, x + 3, y + 3), fill=RED)
    if label:
        d.rounded_rectangle(s(x + 10, y - 30, x + 34, y - 8), radius=4 * SC, fill=RED)
        d.text(s(x + 17, y - 31), label, font=font(15, True), fill=WHITE)


def new_canvas():
    image = Image.new("RGB", (W * SC, H * SC), BG)
    return image, ImageDraw.Draw(image)


def finish(image, name):
    image.resize((W, H), Image.LANCZOS).save(os.path.join(HERE, name), optimize=True)


def guide_matrix():
    image, d = new_canvas()
    draw_inventory(d)
    draw_panel(d)
    x0, y0, x1, y1 = cell_box(2, 2)
    d.rectangle(s(x0, y0, x1, y1), outline=BLUE, width=4 * SC)
    cursor(d, x1 - 2, y1 - 2)
    caption(d, "拖动框选一个基质格子（刚好一格）")
    finish(image, "guide_matrix.png")


def guide_roi():
    image, d = new_canvas()
    draw_inventory(d)
    draw_panel(d)
    d.rectangle(s(*ATTR_BOX), outline=BLUE, width=4 * SC)
    cursor(d, ATTR_BOX[2] - 2, ATTR_BOX[3] - 2)
    caption(d, "拖动框选右侧的词条区域")
    finish(image, "guide_roi.png")


def guide_grid():
    image, d = new_canvas()
    draw_inventory(d)
    draw_panel(d)
    for number, (row, col) in enumerate(((1, 1), (1, 2), (2, 1)), start=1):
        target(d, *cell_centre(row, col), label=str(number))
    caption(d, "依次点击 (1, 1)、(1, 2)、(2, 1) 格子的中心", colour=RED)
    finish(image, "guide_grid.png")


def ring(d, x, y, r):
    """A red ring with ticks around a spot, leaving the spot itself visible."""
    d.ellipse(s(x - r, y - r, x + r, y + r), outline=RED, width=3 * SC)
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        d.line(s(x + dx * (r - 4), y + dy * (r - 4), x + dx * (r + 8), y + dy * (r + 8)), fill=RED, width=3 * SC)


def guide_lock():
    image, d = new_canvas()
    draw_inventory(d)
    draw_panel(d)
    ring(d, LOCK_CENTRE[0], LOCK_CENTRE[1], 20)
    # An enlarged view of the icon with its centre marked.
    zx, zy = 538, 170
    d.rounded_rectangle(s(zx - 60, zy - 50, zx + 60, zy + 50), radius=6 * SC, fill=PANEL, outline=RED, width=2 * SC)
    d.line(s(LOCK_CENTRE[0] - 14, LOCK_CENTRE[1] + 18, zx + 30, zy - 50), fill=RED, width=2 * SC)
    big = Image.new("RGBA", (40 * SC, 40 * SC), PANEL + (255,))
    draw_lock(ImageDraw.Draw(big), 20, 22)
    image.paste(big.resize((100 * SC, 100 * SC), Image.LANCZOS), ((zx - 50) * SC, (zy - 50) * SC))
    d.ellipse(s(zx - 5, zy + 8, zx + 5, zy + 18), fill=RED)
    d.text(s(zx - 56, zy + 52), "点这里（图标中心）", font=font(14, True), fill=RED)
    caption(d, "点击右上角锁定图标的中心", colour=RED)
    finish(image, "guide_lock.png")


def icon():
    size = 256
    image = Image.new("RGBA", (size * SC, size * SC), (0, 0, 0, 0))
    d = ImageDraw.Draw(image)
    c = size * SC // 2
    d.ellipse((8 * SC, 8 * SC, (size - 8) * SC, (size - 8) * SC), fill=(30, 34, 44, 255), outline=GOLD, width=10 * SC)
    r = 80 * SC
    hexagon = [(c + r * 0.8 * math.cos(math.radians(a)), c + r * math.sin(math.radians(a))) for a in range(-90, 270, 60)]
    d.polygon(hexagon, fill=GOLD)
    inner = [(c + (x - c) * 0.55, c + (y - c) * 0.55) for x, y in hexagon]
    d.polygon(inner, fill=(255, 226, 140))
    d.line([(c, c - r), (c, c + r)], fill=(255, 255, 255), width=5 * SC)
    d.line([hexagon[1], hexagon[4]], fill=(255, 255, 255, 180), width=3 * SC)
    d.line([hexagon[2], hexagon[5]], fill=(255, 255, 255, 180), width=3 * SC)
    image = image.resize((size, size), Image.LANCZOS)
    image.save(os.path.join(HERE, "jizhi.ico"), sizes=[(16, 16), (24, 24), (32, 32), (48, 48), (64, 64), (128, 128), (256, 256)])


if __name__ == "__main__":
    guide_matrix()
    guide_roi()
    guide_grid()
    guide_lock()
    icon()
