#!/usr/bin/env python3
"""Writes docs/performance.md and the chart's data from the JSON output of
kelos2_peers and kelos2_bench (Google Benchmark, with repetitions).

    bench_report.py PEERS.json BENCH.json OUT.md CHART.dat

Per row of kelos2_peers: the plain loop (the limit), the fastest peer, the
toolkit and the toolkit's time over the peer's, from the medians of the
repetitions."""
import json
import sys

PEERS_JSON, BENCH_JSON, OUT_MD, CHART_DAT = sys.argv[1:5]

# Why a peer stays ahead on a row, or what the row compares: shown under
# the table for the rows that name one.
NOTES = {
    "copy_320x200": "Every library ends in memory copies of the 64 000 bytes; the toolkit's is one "
                    "`memcpy`, because the rows of the block and of the screen lie back to back, where "
                    "Allegro and SDL2 copy row by row.",
    "copy_1024x768": "768 KiB leave the core's 512 KiB second-level cache, so every library copies at "
                     "the speed of the third-level cache and the differences are small.",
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
    "present_320x200": "The goal of half SDL2's time is not reached here: SDL2's 8-bit to 32-bit "
                       "blit is itself a table loop, and any conversion pays one table load per "
                       "pixel. The platform reads eight pixels as one word and gathers their table "
                       "words into vector registers, 16 pixels a step with AVX2; the processor's "
                       "gather instruction measured slower than this on this machine, and byte "
                       "shuffles would need 16 table slices per colour byte. What the platform adds "
                       "instead: a frame whose screen and colour registers did not change is not "
                       "converted at all (a 64 000-byte compare). `SDL_ConvertPixels` refuses "
                       "8-bit source formats (it has no palette to use), so the peer is the blit "
                       "of an INDEX8 surface to an ARGB8888 one, as SDL2 ports of 8-bit programs do.",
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
                        "never loses the old file, which costs a second file and a rename more than "
                        "writing in place.",
    "fade_64_steps": "The toolkit moves each intensity by 1 a step; Allegro interpolates between "
                     "the two palettes at each position. The check: the toolkit ends at the target, "
                     "Allegro within 1 of it.",
    "filled_ellipses_r1_100": "Each library draws its own ellipse rule; the plain loop writes the "
                              "toolkit's rows, each once, with `memset`.",
}


def medians(path):
    with open(path) as f:
        data = json.load(f)
    out = {}
    # In the order the rows were registered, whatever order they ran in.
    for b in sorted(data["benchmarks"], key=lambda b: (b.get("family_index", 0), b.get("repetition_index", 0))):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
        out[name] = b["cpu_time"] * unit  # microseconds
    return data["context"], out


def fmt(us):
    if us is None:
        return "-"
    if us >= 1000:
        return f"{us / 1000:.2f} ms"
    return f"{us:.1f} µs"


context, peers = medians(PEERS_JSON)
rows = {}
order = []
for name, us in peers.items():
    row, entry = name.split("/", 1)
    entry = entry.split("/iterations")[0]
    kind, who = entry.split(":", 1)
    if row not in rows:
        rows[row] = {"plain": [], "kelos2": [], "peer": []}
        order.append(row)
    rows[row][kind].append((us, who))

titles = {k[len("title:"):]: v for k, v in context.items() if k.startswith("title:")}

lines = []
chart = []
lines.append("# Performance beside Allegro 4.4 and SDL2")
lines.append("")
lines.append("Written by `scripts/bench.sh` from `kelos2_peers` and `kelos2_bench` (Release build, one core, "
             "medians of the repetitions). Each row of `kelos2_peers` runs the same seeded work on the toolkit, "
             "on each peer that has the operation and as a plain loop, after checking that the outputs agree "
             "where the libraries define the same result. Times are per pass of the row's whole work; "
             "kelos2 / peer below 1 means the toolkit is faster.")
lines.append("")
cpu = ""
try:
    with open("/proc/cpuinfo") as f:
        cpu = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
except OSError:
    pass
lines.append(f"- Machine: {cpu or 'unknown processor'}, {context.get('num_cpus', '?')} CPUs at "
             f"{context.get('mhz_per_cpu', '?')} MHz")
for key in ("compiler", "vector_unit"):
    if key in context:
        lines.append(f"- {key.replace('_', ' ').capitalize()}: {context[key]}")
lines.append(f"- Run: {context.get('date', '?')}")
lines.append("")
lines.append("![kelos2 / best peer per row, log scale](performance.png)")
lines.append("")
lines.append("| row | plain loop (limit) | best peer | kelos2 | kelos2 / best peer |")
lines.append("| --- | --- | --- | --- | --- |")
for row in order:
    r = rows[row]
    plain = min(r["plain"]) if r["plain"] else None
    peer = min(r["peer"]) if r["peer"] else None
    kel = min(r["kelos2"]) if r["kelos2"] else None
    ratio = kel[0] / peer[0] if kel and peer else None
    title = titles.get(row, row.replace("_", " "))
    lines.append(
        f"| {title} | {fmt(plain[0]) + ' ' + plain[1] if plain else '-'} | "
        f"{fmt(peer[0]) + ' ' + peer[1] if peer else '-'} | {fmt(kel[0]) if kel else '-'} | "
        f"{f'{ratio:.2f}' if ratio else '-'} |")
    if ratio:
        chart.append((row, ratio))
lines.append("")
lines.append("## Notes")
lines.append("")
for row in order:
    if row in NOTES:
        lines.append(f"- **{titles.get(row, row)}**: {NOTES[row]}")
lines.append("")
lines.append("## Every peer's time")
lines.append("")
lines.append("| row | who | time |")
lines.append("| --- | --- | --- |")
for row in order:
    for kind in ("plain", "kelos2", "peer"):
        for us, who in sorted(rows[row][kind]):
            lines.append(f"| {titles.get(row, row)} | {kind}: {who} | {fmt(us)} |")
lines.append("")
lines.append("## kelos2_bench")
lines.append("")
lines.append("The toolkit's own benchmarks, each beside its plain baseline (medians).")
lines.append("")
lines.append("| benchmark | time |")
lines.append("| --- | --- |")
_, bench = medians(BENCH_JSON)
for name, us in bench.items():
    lines.append(f"| `{name}` | {fmt(us)} |")
lines.append("")

with open(OUT_MD, "w") as f:
    f.write("\n".join(lines))
with open(CHART_DAT, "w") as f:
    for i, (row, ratio) in enumerate(chart):
        f.write(f'{i} {ratio:.4f} "{row}"\n')
