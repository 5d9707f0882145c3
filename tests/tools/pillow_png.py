"""PNG files made and read by Pillow, for kelconv's tests.

  pillow_png.py indexed OUT W H SEED [TRNS_INDEX]   random indices and palette
  pillow_png.py rgba OUT W H SEED COLOURS           COLOURS distinct colours (multiples of 4),
                                                    a tenth of the pixels fully transparent
  pillow_png.py photo OUT W H                       smooth true-colour gradients and noise
  pillow_png.py alphas OUT A...                     one row of one colour, pixel k of alpha A[k]
  pillow_png.py dump IN                             'W H MODE', the palette (768 numbers, P only),
                                                    the pixels (indices, or R G B A each)
"""
import random
import sys

from PIL import Image


def indexed(out, w, h, seed, trns=None):
    rng = random.Random(seed)
    im = Image.new("P", (w, h))
    im.putpalette([rng.randrange(256) for _ in range(768)])
    im.putdata([rng.randrange(256) for _ in range(w * h)])
    if trns is None:
        im.save(out)
    else:
        im.save(out, transparency=trns)


def rgba(out, w, h, seed, colours):
    rng = random.Random(seed)
    chosen = set()
    while len(chosen) < colours:
        chosen.add(tuple(rng.randrange(64) * 4 for _ in range(3)))
    chosen = sorted(chosen)
    pixels = [(0, 0, 0, 0) if rng.random() < 0.1 else chosen[rng.randrange(colours)] + (255,) for _ in range(w * h)]
    for i, c in enumerate(chosen):  # every colour appears at least once
        pixels[i] = c + (255,)
    im = Image.new("RGBA", (w, h))
    im.putdata(pixels)
    im.save(out)


def photo(out, w, h):
    rng = random.Random(7)
    im = Image.new("RGB", (w, h))
    im.putdata([((x * 255) // w, (y * 255) // h, (x * y + rng.randrange(32)) % 256) for y in range(h) for x in range(w)])
    im.save(out)


def alphas(out, values):
    im = Image.new("RGBA", (len(values), 1))
    im.putdata([(200, 100, 48, a) for a in values])
    im.save(out)


def dump(path):
    im = Image.open(path)
    print(im.size[0], im.size[1], im.mode)
    if im.mode == "P":
        pal = im.getpalette() or []
        pal = (pal + [0] * 768)[:768]
        print(" ".join(map(str, pal)))
        print(" ".join(map(str, im.getdata())))
        print(im.info.get("transparency", -1) if not isinstance(im.info.get("transparency"), bytes)
              else " ".join(map(str, im.info["transparency"])))
    else:
        print(" ".join(str(v) for p in im.convert("RGBA").getdata() for v in p))


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "indexed":
        indexed(args[0], int(args[1]), int(args[2]), int(args[3]), int(args[4]) if len(args) > 4 else None)
    elif cmd == "rgba":
        rgba(args[0], int(args[1]), int(args[2]), int(args[3]), int(args[4]))
    elif cmd == "photo":
        photo(args[0], int(args[1]), int(args[2]))
    elif cmd == "alphas":
        alphas(args[0], [int(a) for a in args[1:]])
    elif cmd == "dump":
        dump(args[0])
    else:
        sys.exit("unknown command " + cmd)
