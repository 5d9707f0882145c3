#!/usr/bin/env python3
"""Writes docs/performance.md and the chart's data from the JSON output of
kelos2_peers and kelos2_bench (Google Benchmark, with repetitions).

    bench_report.py PEERS.json BENCH.json OUT.md CHART.dat

Per row of kelos2_peers: the limit (memcpy or memset of the bytes the row
writes), the plain textbook loop, the fastest peer and the toolkit, each the
median of its repetitions, the toolkit's time per pixel where the row counts
its pixels, and the toolkit's time over the peer's and over the limit: the
median and the lowest and highest of those ratios, repetition by
repetition. The chart's data: per row with a peer, its index, median ratio,
name, lowest and highest ratio."""
import json
import statistics
import sys

PEERS_JSON, BENCH_JSON, OUT_MD, CHART_DAT = sys.argv[1:5]

# Why a peer stays ahead on a row, or what the row compares: shown under
# the table for the rows that name one.
NOTES = {
    "copy_320x200": "Every library ends in memory copies of the 64 000 bytes; the toolkit's is one "
                    "`memcpy`, because the rows of the block and of the screen lie back to back, where "
                    "Allegro and SDL2 copy row by row.",
    "copy_1024x768": "768 KiB, source and destination together more than a core's second-level cache "
                     "holds on most machines (see the machine above), so every library copies at about "
                     "the speed of the cache level below and the differences are small.",
    "transparent_screen_shapes": "SDL2's run-length encoded colour key codes the source once into "
                                 "runs of opaque pixels, copies those with `memcpy` and skips the "
                                 "runs of colour 0 without touching them, so a picture of large "
                                 "shapes on colour 0 brings it close. The toolkit keeps no such side "
                                 "form (programs write a block's pixels directly, so a cached "
                                 "encoding could go stale) and blends every byte, 32 a step: its "
                                 "cost does not depend on the picture, as the noise row shows, "
                                 "where the run-length code falls apart.",
    "pak_load_320x200": "No peer reads PAK; the peer row loads the same picture from Allegro's own "
                        "run-length format, PCX, as a user of Allegro would keep it.",
    "present_320x200": "SDL2's 8-bit to 32-bit blit is a table loop, one table load per pixel, and "
                       "so is the toolkit's AVX2 path (eight pixels read as one word, their table words "
                       "gathered into vector registers, 16 pixels a step). Where the processor has "
                       "AVX-512 VBMI the platform loads no table word per pixel: it splits the table "
                       "into four 256-byte planes, one per byte of the 32-bit colour, looks 64 pixels up "
                       "in each by two byte permutes and interleaves the four planes' bytes into the "
                       "words; the limit is memset of the 256 000 bytes written. A frame whose screen "
                       "and colour registers did not change is not converted at all (a 64 000-byte "
                       "compare). `SDL_ConvertPixels` refuses 8-bit source formats (it has no palette to "
                       "use), so the peer is the blit of an INDEX8 surface to an ARGB8888 one, as SDL2 "
                       "ports of 8-bit programs do.",
    "mix_32_voices_48k": "The toolkit and the plain loop give the same bytes (checked): each voice "
                         "resampled at its own pitch with linear interpolation, its volume and pan "
                         "applied, the sums saturated. SDL_mixer mixes chunks it converted to 48 kHz "
                         "stereo when they were loaded, with volume only (pitch and panning are "
                         "effects there, left out): less work per voice than the others do, timed in "
                         "its own audio callback with the device paused.",
    "lines_10000_clipped": "Each library draws its own line rule, so the pixels differ and no "
                           "agreement is checked; the same segments are drawn.",
    "circles_r1_100": "Each library draws its own circle rule; the same centres and radii are drawn.",
    "filled_circles_r1_100": "Each library draws its own circle rule; the plain loop writes the "
                             "toolkit's rows, each once, with `memset`. The toolkit gathers the "
                             "widest span of each row from the circle walk and fills each row once.",
    "text_8x8_transparent": "Each library draws its own 8 x 8 font, so no agreement is checked; the "
                            "same strings are drawn at the same places, cut by the screen's edges.",
    "text_8x8_background": "As above, with the background of each cell drawn too.",
    "scale_to_640x400": "Allegro and the toolkit sample the same source pixels; SDL2 samples at the "
                        "centre of each step (checked as such): the same work at another phase.",
    "scale_to_160x100": "As above.",
    "polygons_8_vertices": "Each library fills by its own edge rule (the toolkit's row y shows the "
                           "cross-section at y - 1); the plain loop writes the toolkit's rows with `memset`.",
    "pcx_load_320x200": "The check: each library reads the picture back from the other's file.",
    "pcx_save_320x200": "The encoders choose their own runs, so the files differ; the load row "
                        "checks that each library reads the other's file.",
    "bmp_load_320x200": "The check: the toolkit reads SDL2's and Allegro's files, both read the "
                        "toolkit's, each giving the same picture.",
    "bmp_save_320x200": "The files are checked by the load row. SDL2 and Allegro write into the named "
                        "file itself; every saver of the toolkit writes a new file beside it and renames "
                        "it over the old one only when every write succeeded, so that a failed save "
                        "never loses the old file, and flushes it to the disk before the rename (and "
                        "the folder after), so that a power loss does not either: a second file, a "
                        "rename and two flushes more than writing in place.",
    "fade_64_steps": "The toolkit moves each intensity by 1 a step; Allegro interpolates between "
                     "the two palettes at each position. The check: the toolkit ends at the target, "
                     "Allegro within 1 of it.",
    "filled_ellipses_r1_100": "Each library draws its own ellipse rule; the plain loop writes the "
                              "toolkit's rows, each once, with `memset`.",
    "triangles_solid": "Each library fills by its own edge and span rule (the toolkit leaves out the "
                       "bottom row of its solid and translucent members and the right end of each "
                       "translucent span), so no pixel agreement is checked; the check counts the "
                       "pixels each library changes, every triangle drawn alone on a cleared surface, "
                       "and requires the counts within 20% of each other (40% for the triangles of "
                       "about 50 pixels, whose edges weigh more). The limit writes the toolkit's rows "
                       "with `memset`.",
    "triangles_gouraud": "As the solid row; Allegro interpolates the palette indices as the toolkit does.",
    "triangles_texture": "As the solid row, with the same 256 x 256 texture mapped about one texel to a pixel.",
    "triangles_flat_shaded_texture": "As the textured row; Allegro's lit texture with all three corners at "
                                     "the same light level, through a light table of the same layout "
                                     "(level, texel) as the toolkit's shade level table.",
    "triangles_gouraud_shaded_texture": "As the textured row; Allegro's lit texture interpolates the light "
                                        "level between the corners as the toolkit does the shade level.",
    "triangles_translucent_texture": "As the textured row; Allegro's translucency table is indexed "
                                     "(drawn, on the surface), the toolkit's (on the surface, drawn), "
                                     "so each gets the same table in its own order.",
    "triangles_translucent_gouraud": "Allegro's translucent polygons are textured only, so this row has "
                                     "no peer; its pixel count is checked against Allegro's Gouraud fill.",
    "pcx_load_256x256": "The loaders' scaling rows: square pictures of runs of 1 to 40 pixels, saved by "
                        "the toolkit, loaded beside fread of the same file (open, read, close). A PCX file "
                        "of such runs is a tenth of its pixels, so the decoding, not the reading, is the "
                        "cost; read the time per pixel.",
    "bmp_load_256x256": "As the PCX rows. Below about a megabyte the system calls of opening a file "
                        "for loading (a non-blocking open, the checks that it is a regular file, its "
                        "size) weigh against fread's three.",
    "shade_64x64_mode_0": "No peer has the shade modes; each row runs kputblock_shade on the sprite scene "
                          "beside kputblock's transparent put of the same block at the same spots (in the "
                          "textbook column), the yardstick of the shade paths.",
    "resize_1_8": "The scaling rows: kresize at 1/8, 1/3, 1/2 (of a picture about 1280 x 800), 2 (the "
                  "640 x 400 row) and 8 (of 320 x 200), each read per destination pixel. Shrinking "
                  "reads more source bytes than it writes: at 1/8 every eighth row of the source, "
                  "whole cache lines of it, so memcpy of the destination's bytes is a limit the "
                  "shrinking rows cannot reach.",
    "flood_fill_open_64x40": "Open areas (one colour, flooded from the centre) at three sizes, beside "
                             "memset of the area. The fill keeps one record per row of its path, taken "
                             "from the heap as the path deepens and given back at the end.",
}


def load(path):
    """The context and, per benchmark, the real times of its repetitions in
    microseconds, in the order the rows were registered."""
    with open(path) as f:
        data = json.load(f)
    runs = {}
    order = []
    for b in sorted(data["benchmarks"], key=lambda b: (b.get("family_index", 0), b.get("repetition_index", 0))):
        if b.get("run_type") == "aggregate":
            continue
        name = b.get("run_name", b["name"])
        unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
        if name not in runs:
            runs[name] = []
            order.append(name)
        runs[name].append(b["cpu_time"] * unit)
    return data["context"], {name: runs[name] for name in order}


def median(values):
    return statistics.median(values) if values else None


def ratios(a, b):
    """Per repetition index, a's time over b's: the spread of the ratio."""
    return [x / y for x, y in zip(a, b) if y > 0]


def fmt(us):
    if us is None:
        return "-"
    if us >= 1000:
        return f"{us / 1000:.2f} ms"
    if us >= 10:
        return f"{us:.1f} µs"
    return f"{us:.2f} µs"


def fmt_ratio(values):
    """Median and lowest to highest of a list of ratios."""
    if not values:
        return "-"
    return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"


context, peers = load(PEERS_JSON)
rows = {}
order = []
for name, times in peers.items():
    row, entry = name.split("/", 1)
    kind, who = entry.split(":", 1)
    if row not in rows:
        rows[row] = {"limit": [], "plain": [], "kelos2": [], "peer": []}
        order.append(row)
    rows[row][kind].append((median(times), who, times))

titles = {k[len("title:"):]: v for k, v in context.items() if k.startswith("title:")}
pixels = {k[len("pixels:"):]: int(v) for k, v in context.items() if k.startswith("pixels:")}


def cpu_model_and_features():
    model, flags = "", []
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name") and not model:
                    model = line.split(":", 1)[1].strip()
                if line.startswith("flags") and not flags:
                    flags = line.split(":", 1)[1].split()
    except OSError:
        pass
    wanted = ["sse2", "ssse3", "sse4_1", "sse4_2", "avx", "avx2", "bmi2", "avx512f", "avx512bw", "avx512vl",
              "avx512vbmi", "avx512vbmi2", "gfni"]
    return model, [f for f in wanted if f in flags]


def cache_sizes():
    out = []
    for index in range(4):
        base = f"/sys/devices/system/cpu/cpu0/cache/index{index}/"
        try:
            with open(base + "level") as f:
                level = f.read().strip()
            with open(base + "type") as f:
                kind = f.read().strip()
            with open(base + "size") as f:
                size = f.read().strip()
        except OSError:
            continue
        if kind != "Instruction":
            out.append(f"L{level} {size}")
    return out


model, features = cpu_model_and_features()
repetitions = max((len(t) for t in peers.values()), default=0)
lines = []
chart = []
lines.append("# Performance beside Allegro 4.4 and SDL2")
lines.append("")
lines.append(
    "Written by `scripts/bench.sh` from one run of `kelos2_peers` and one of `kelos2_bench` (Release build, "
    f"one core, {repetitions} repetitions of every entry, the repetitions of all entries interleaved at random). "
    "Each row of `kelos2_peers` runs the same seeded work on the toolkit, on each peer that has the operation, "
    "as a plain textbook loop and as its limit, after checking that the outputs agree where the libraries "
    "define the same result. The limit is the memory work the row cannot avoid: `memcpy` or `memset` of the "
    "bytes the row writes, measured in the same run. Times are medians of the processor time per pass of the row's whole work (the time the program ran, not the time other programs on the machine took from it); a "
    "ratio is the median over the repetitions of kelos2's time over the other's in the same repetition, with "
    "the lowest and highest in brackets. kelos2 / peer below 1 means the toolkit is faster.")
lines.append("")
lines.append(f"- Processor: {model or 'unknown'}; {context.get('num_cpus', '?')} CPUs at "
             f"{context.get('mhz_per_cpu', '?')} MHz; caches per core: {', '.join(cache_sizes()) or 'unknown'}")
lines.append(f"- SIMD features: {' '.join(features) or 'none reported'}")
if "vector_unit" in context:
    lines.append(f"- Path the dispatch chose: {context['vector_unit']}")
if "compiler" in context:
    lines.append(f"- Compiler: {context['compiler']}")
lines.append(f"- Run: {context.get('date', '?')}")
lines.append("")
lines.append("![kelos2 / best peer per row: median and spread, log scale](performance.png)")
lines.append("")
lines.append("| row | limit | textbook loop | best peer | kelos2 | kelos2 per pixel | kelos2 / best peer | kelos2 / limit "
             "| kelos2 / textbook loop |")
lines.append("| --- | --- | --- | --- | --- | --- | --- | --- | --- |")
for row in order:
    r = rows[row]
    limit = min(r["limit"]) if r["limit"] else None
    plain = min(r["plain"]) if r["plain"] else None
    peer = min(r["peer"]) if r["peer"] else None
    kel = min(r["kelos2"]) if r["kelos2"] else None
    peer_ratios = ratios(kel[2], peer[2]) if kel and peer else []
    limit_ratios = ratios(kel[2], limit[2]) if kel and limit else []
    plain_ratios = ratios(kel[2], plain[2]) if kel and plain else []
    per_pixel = f"{kel[0] * 1000 / pixels[row]:.3f} ns" if kel and row in pixels else "-"
    title = titles.get(row, row.replace("_", " "))
    lines.append(
        f"| {title} | {fmt(limit[0]) + ' ' + limit[1] if limit else '-'} | "
        f"{fmt(plain[0]) + ' ' + plain[1] if plain else '-'} | "
        f"{fmt(peer[0]) + ' ' + peer[1] if peer else '-'} | {fmt(kel[0]) if kel else '-'} | {per_pixel} | "
        f"{fmt_ratio(peer_ratios)} | {fmt_ratio(limit_ratios)} | {fmt_ratio(plain_ratios)} |")
    if peer_ratios:
        chart.append((row, statistics.median(peer_ratios), min(peer_ratios), max(peer_ratios)))
lines.append("")
lines.append("## Notes")
lines.append("")
for row in order:
    if row in NOTES:
        lines.append(f"- **{titles.get(row, row)}**: {NOTES[row]}")
lines.append("")
lines.append("## Every entry's time")
lines.append("")
lines.append("Median, and lowest to highest, of the repetitions.")
lines.append("")
lines.append("| row | who | median | lowest-highest |")
lines.append("| --- | --- | --- | --- |")
for row in order:
    for kind in ("limit", "plain", "kelos2", "peer"):
        for us, who, times in sorted(rows[row][kind], key=lambda e: e[0]):
            lines.append(f"| {titles.get(row, row)} | {kind}: {who} | {fmt(us)} | {fmt(min(times))}-{fmt(max(times))} |")
lines.append("")
lines.append("## kelos2_bench")
lines.append("")
lines.append("The toolkit's own benchmarks, each beside its plain baseline (medians, lowest to highest).")
lines.append("")
lines.append("| benchmark | median | lowest-highest |")
lines.append("| --- | --- | --- |")
_, bench = load(BENCH_JSON)
for name, times in bench.items():
    lines.append(f"| `{name}` | {fmt(median(times))} | {fmt(min(times))}-{fmt(max(times))} |")
lines.append("")

with open(OUT_MD, "w") as f:
    f.write("\n".join(lines))
with open(CHART_DAT, "w") as f:
    for i, (row, ratio, low, high) in enumerate(chart):
        f.write(f'{i} {ratio:.4f} "{row}" {low:.4f} {high:.4f}\n')
