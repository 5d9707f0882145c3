#!/usr/bin/python3
"""Draws the data files of bricks once: the sprites and the title picture as
paletted PNGs that share one palette, and the font as a BDF file.

    python3 make_data.py [FOLDER]     (default: this script's folder)

The files are committed; the build turns them into the toolkit's formats
with kelconv (PNG to sprite file and PCX) and kelfont (BDF to font file).
Run it again only to change the pictures. Needs Pillow.
"""
import os
import sys

from PIL import Image, ImageDraw

# --- The palette: 256 colours as 6-bit register values (0-63) -------------
#
#   0       black; the transparent colour in sprites
#   1-15    the screen: field, white, greys, text colours
#   16-63   six brick colours, eight shades each (dark to light)
#   64-95   the play field's backdrop, 32 shades (the game's triangles)
#   96-127  the title's sky, 32 shades
#   128-143 metal for the paddle and the ball, 16 shades

pal = [(0, 0, 0)] * 256
pal[1] = (2, 3, 10)      # field
pal[2] = (63, 63, 63)    # white
pal[3] = (44, 46, 50)    # light grey
pal[4] = (28, 30, 34)    # grey
pal[5] = (14, 15, 18)    # dark grey
pal[6] = (63, 54, 12)    # yellow
pal[7] = (60, 14, 10)    # red
pal[8] = (63, 36, 8)     # orange
pal[9] = (16, 52, 20)    # green
pal[10] = (14, 50, 60)   # cyan
pal[11] = (6, 6, 14)     # shadow

HUES = [(63, 20, 16), (63, 44, 10), (60, 60, 14), (20, 56, 24), (16, 40, 63), (48, 24, 63)]
for h, (r, g, b) in enumerate(HUES):
    for s in range(8):
        f = 0.35 + 0.65 * s / 7
        pal[16 + h * 8 + s] = (int(r * f), int(g * f), int(b * f))


def ramp(first, count, a, b):
    for i in range(count):
        t = i / (count - 1)
        pal[first + i] = tuple(int(round(a[c] + (b[c] - a[c]) * t)) for c in range(3))


ramp(64, 32, (2, 3, 10), (16, 6, 26))     # backdrop: night blue to plum
ramp(96, 32, (4, 2, 16), (56, 26, 18))    # title sky: deep blue to ember
ramp(128, 16, (10, 12, 16), (60, 62, 63))  # metal

def png_palette():
    out = []
    for r, g, b in pal:
        out += [(r * 255 + 31) // 63, (g * 255 + 31) // 63, (b * 255 + 31) // 63]
    return out


def save(img, folder, name, transparent):
    img.putpalette(png_palette())
    path = os.path.join(folder, name)
    if transparent:
        img.save(path, transparency=0, optimize=False)
    else:
        img.save(path, optimize=False)
    print("wrote", path)


# --- The font: 5 x 7 capitals, digits and signs -----------------------------

GLYPHS = {
    "A": ".###. #...# #...# ##### #...# #...# #...#",
    "B": "####. #...# #...# ####. #...# #...# ####.",
    "C": ".###. #...# #.... #.... #.... #...# .###.",
    "D": "####. #...# #...# #...# #...# #...# ####.",
    "E": "##### #.... #.... ####. #.... #.... #####",
    "F": "##### #.... #.... ####. #.... #.... #....",
    "G": ".###. #...# #.... #.### #...# #...# .####",
    "H": "#...# #...# #...# ##### #...# #...# #...#",
    "I": "### .#. .#. .#. .#. .#. ###",
    "J": "..### ...#. ...#. ...#. #..#. #..#. .##..",
    "K": "#...# #..#. #.#.. ##... #.#.. #..#. #...#",
    "L": "#.... #.... #.... #.... #.... #.... #####",
    "M": "#...# ##.## #.#.# #.#.# #...# #...# #...#",
    "N": "#...# ##..# #.#.# #..## #...# #...# #...#",
    "O": ".###. #...# #...# #...# #...# #...# .###.",
    "P": "####. #...# #...# ####. #.... #.... #....",
    "Q": ".###. #...# #...# #...# #.#.# #..#. .##.#",
    "R": "####. #...# #...# ####. #.#.. #..#. #...#",
    "S": ".#### #.... #.... .###. ....# ....# ####.",
    "T": "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",
    "U": "#...# #...# #...# #...# #...# #...# .###.",
    "V": "#...# #...# #...# #...# #...# .#.#. ..#..",
    "W": "#...# #...# #...# #.#.# #.#.# ##.## #...#",
    "X": "#...# #...# .#.#. ..#.. .#.#. #...# #...#",
    "Y": "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..",
    "Z": "##### ....# ...#. ..#.. .#... #.... #####",
    "0": ".###. #...# #..## #.#.# ##..# #...# .###.",
    "1": ".#. ##. .#. .#. .#. .#. ###",
    "2": ".###. #...# ....# ...#. ..#.. .#... #####",
    "3": "####. ....# ....# .###. ....# ....# ####.",
    "4": "...#. ..##. .#.#. #..#. ##### ...#. ...#.",
    "5": "##### #.... ####. ....# ....# #...# .###.",
    "6": ".###. #.... #.... ####. #...# #...# .###.",
    "7": "##### ....# ...#. ..#.. .#... .#... .#...",
    "8": ".###. #...# #...# .###. #...# #...# .###.",
    "9": ".###. #...# #...# .#### ....# ....# .###.",
    ".": ". . . . . . #",
    ",": ".. .. .. .. .. .# #.",
    ":": ". . # . . # .",
    "!": "# # # # # . #",
    "?": ".###. #...# ....# ...#. ..#.. ..... ..#..",
    "-": "... ... ... ### ... ... ...",
    "+": "... ... .#. ### .#. ... ...",
    "'": "# # . . . . .",
    "/": "....# ...#. ...#. ..#.. .#... .#... #....",
    "(": ".# #. #. #. #. #. .#",
    ")": "#. .# .# .# .# .# #.",
    "=": "... ... ### ... ### ... ...",
    "<": "...# ..#. .#.. #... .#.. ..#. ...#",
    ">": "#... .#.. ..#. ...# ..#. .#.. #...",
}
ASCENT, DESCENT = 8, 1  # one blank row above the capitals, one below


def glyph_rows(ch):
    return GLYPHS[ch].split()


def write_bdf(folder):
    lines = []
    chars = [" "] + sorted(GLYPHS)
    lines += ["STARTFONT 2.1", "FONT -bricks-blocky-medium-r-normal--9-90-75-75-p-50-iso8859-1",
              "SIZE 9 75 75", "FONTBOUNDINGBOX 6 9 0 -1", "STARTPROPERTIES 2",
              "FONT_ASCENT %d" % ASCENT, "FONT_DESCENT %d" % DESCENT, "ENDPROPERTIES",
              "CHARS %d" % len(chars)]
    for ch in chars:
        rows = glyph_rows(ch) if ch != " " else ["..."]
        w = len(rows[0])
        h = len(rows) if ch != " " else 0
        lines += ["STARTCHAR U+%04X" % ord(ch), "ENCODING %d" % ord(ch), "SWIDTH %d 0" % ((w + 1) * 111),
                  "DWIDTH %d 0" % (w + 1), "BBX %d %d 0 0" % (w, h), "BITMAP"]
        for r in rows[:h]:
            v = 0
            for k, c in enumerate(r):
                if c == "#":
                    v |= 0x80 >> k
            lines.append("%02X" % v)
        lines.append("ENDCHAR")
    lines.append("ENDFONT")
    path = os.path.join(folder, "bricks.bdf")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote", path)


def big_text(draw, x, y, text, scale, colour, shadow=None):
    """Draws text in the font's glyphs, each pixel a scale x scale square."""
    for ch in text:
        if ch == " ":
            x += 4 * scale
            continue
        rows = glyph_rows(ch)
        for j, r in enumerate(rows):
            for k, c in enumerate(r):
                if c == "#":
                    if shadow is not None:
                        draw.rectangle([x + k * scale + 2, y + j * scale + 2, x + k * scale + scale + 1,
                                        y + j * scale + scale + 1], fill=shadow)
                    draw.rectangle([x + k * scale, y + j * scale, x + k * scale + scale - 1,
                                    y + j * scale + scale - 1], fill=colour)
        x += (len(rows[0]) + 1) * scale


def text_width(text, scale):
    return sum(4 * scale if c == " " else (len(glyph_rows(c)[0]) + 1) * scale for c in text) - scale


# --- The sprites -------------------------------------------------------------

BRICK_W, BRICK_H = 22, 8


def brick(hue):
    img = Image.new("P", (BRICK_W, BRICK_H), 0)
    d = ImageDraw.Draw(img)
    base = 16 + hue * 8
    d.rectangle([0, 0, BRICK_W - 1, BRICK_H - 1], fill=base + 4)
    d.line([0, 0, BRICK_W - 1, 0], fill=base + 7)            # lit top
    d.line([0, 0, 0, BRICK_H - 1], fill=base + 6)            # lit left
    d.line([0, BRICK_H - 1, BRICK_W - 1, BRICK_H - 1], fill=base + 1)  # dark bottom
    d.line([BRICK_W - 1, 1, BRICK_W - 1, BRICK_H - 1], fill=base + 2)  # dark right
    d.line([3, 3, 7, 3], fill=base + 6)                      # a glint
    return img


def paddle():
    w, h = 36, 7
    img = Image.new("P", (w, h), 0)
    for y in range(h):
        shade = 128 + [9, 15, 13, 11, 8, 5, 2][y]
        for x in range(w):
            end = min(x, w - 1 - x)
            if end + (1 if y in (0, h - 1) else 0) >= 2 or (end >= 1 and 0 < y < h - 1):
                img.putpixel((x, y), shade)
    for y in range(1, h - 1):   # red caps at both ends
        for x in (1, 2, w - 3, w - 2):
            img.putpixel((x, y), 7)
    return img


def ball():
    n = 6
    img = Image.new("P", (n, n), 0)
    rows = [".####.", "######", "######", "######", "######", ".####."]
    for y, r in enumerate(rows):
        for x, c in enumerate(r):
            if c == "#":
                light = 15 - (x + y)  # lit from the top left
                img.putpixel((x, y), 128 + max(3, light))
    return img


# --- The title picture -------------------------------------------------------

def title():
    img = Image.new("P", (320, 200), 0)
    d = ImageDraw.Draw(img)
    for y in range(200):  # the sky, darker upwards
        d.line([0, y, 319, y], fill=96 + min(31, y * 32 // 150))
    # A broken wall along the bottom, its bricks in the six colours.
    for row in range(5):
        y = 150 + row * 10
        shift = 0 if row % 2 == 0 else -12
        for col in range(15):
            x = shift + col * 24
            gone = (col * 7 + row * 3) % 11 == 0 and row < 3
            if gone:
                continue
            hue = (col + row) % 6
            base = 16 + hue * 8
            d.rectangle([x, y, x + 22, y + 8], fill=base + 3)
            d.line([x, y, x + 22, y], fill=base + 6)
            d.line([x, y + 8, x + 22, y + 8], fill=base + 1)
    # The name, large, and a ball flying off the wall.
    name = "BRICKS"
    big_text(d, (320 - text_width(name, 6)) // 2, 36, name, 6, 6, shadow=11)
    for r, c in ((9, 130), (8, 133), (6, 137), (4, 141), (2, 143)):
        d.ellipse([244 - r, 126 - r, 244 + r, 126 + r], fill=c)
    for i in range(5):  # its trail
        d.point([(226 - i * 9, 136 + i * 5)], fill=2)
    return img


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for hue in range(len(HUES)):
        save(brick(hue), folder, "brick%d.png" % hue, True)
    save(paddle(), folder, "paddle.png", True)
    save(ball(), folder, "ball.png", True)
    save(title(), folder, "title.png", False)
    write_bdf(folder)


main()
