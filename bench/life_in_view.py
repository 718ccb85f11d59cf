#!/usr/bin/env python3
"""Reads the frame traces of bench/life_in_view.sh (one file per date, named after it) and
prints, per date and over all dates, how often each life layer is in view and how many
closest-level views show one of them: once by the fragments each layer shades, once by its
samples that passed the depth test (what reaches the screen). With $LIFE_SHOTS set, the
screenshots taken beside a trace (in TRACE.snaps, named by the seconds since the start-up)
at moments when the trace rests at the closest level are copied there, those with a life
layer's samples in view first (named after the layers, else "none")."""
import os
import shutil
import sys

THRESHOLD = 2000          # fragments: a thumbnail on the screen
GOAL_LAYERS = ["wonders", "animals", "people", "trees", "ships"]
LIFE = ["wonders", "animals", "reefs", "people", "trees", "ships"]
SHOWN_SECONDS = 1.0       # a closest view shows life for at least this long


def read(path):
    columns, frames = None, []
    with open(path) as f:
        for line in f:
            if line.startswith("# frame"):
                columns = line[2:].split()
                continue
            if line.startswith("#") or not line.strip():
                continue
            values = line.split()
            if columns is None or len(values) != len(columns):
                continue
            frames.append(dict(zip(columns, values)))
    rest = columns[columns.index("fade") + 1:] if columns else []
    layers = [c for c in rest if not c.endswith("_passed") and c + "_passed" in rest]
    return layers, frames


def analyse(path, measure):
    """measure: "" for the fragments, "_passed" for the samples that passed the depth test."""
    layers, frames = read(path)
    stats = {"frames": 0, "seconds": 0.0, "layers": {l: [0, 0.0] for l in layers},
             "views": 0, "shown": 0, "lat": [], "moments": []}
    previous = None
    start = None
    run, run_life = None, 0.0
    for frame in frames:
        t = float(frame["time"])
        start = t if start is None else start
        dt = 0.0 if previous is None else max(0.0, min(1.0, t - previous))
        previous = t
        stats["frames"] += 1
        stats["seconds"] += dt
        stats["lat"].append(float(frame["latitude"]))
        visible = float(frame["fade"]) >= 0.5
        shown = []
        for layer in layers:
            if visible and int(frame[layer + measure]) >= THRESHOLD:
                stats["layers"][layer][0] += 1
                stats["layers"][layer][1] += dt
                if layer in LIFE:
                    shown.append(layer)
        closest = int(frame["level"]) == int(frame["points"]) - 1 and frame["moving"] == "0"
        if closest:
            stats["moments"].append((t - start, shown or ["none"]))
        if closest:
            if run is None:
                run, run_life = True, 0.0
            if shown:
                run_life += dt
        elif run is not None:
            stats["views"] += 1
            stats["shown"] += run_life >= SHOWN_SECONDS
            run = None
    if run is not None:
        stats["views"] += 1
        stats["shown"] += run_life >= SHOWN_SECONDS
    return layers, stats


def keep_shots(path, moments, folder, most=6):
    """Copies the screenshots beside `path` taken at a moment of `moments` (seconds since
    the start of the trace, the layers in view) to `folder`, at most `most`, spread out."""
    snaps = path + ".snaps"
    if not folder or not os.path.isdir(snaps):
        return
    taken = sorted(int(n[:-4]) for n in os.listdir(snaps) if n.endswith(".png") and n[:-4].isdigit())
    chosen = []
    for second in taken:
        hits = [m for m in moments if abs(m[0] - second) <= 0.5]
        if hits and (not chosen or second - chosen[-1][0] >= 20):
            chosen.append((second, hits[0][1]))
    # The views that show life first, then the empty ones.
    chosen.sort(key=lambda c: (c[1] == ["none"], c[0]))
    step = max(1, len(chosen) // most + (len(chosen) % most > 0))
    os.makedirs(folder, exist_ok=True)
    for second, layers in chosen[::step][:most]:
        name = "zoom2-%s-%04d-%s.png" % (os.path.basename(path), second, "-".join(layers))
        shutil.copy(os.path.join(snaps, "%d.png" % second), os.path.join(folder, name))
        print("shot %s" % name)


def line(name, layers, stats):
    frames = max(stats["frames"], 1)
    minutes = stats["seconds"] / 60.0
    cells = []
    for layer in layers:
        count, seconds = stats["layers"][layer]
        cells.append("%s %5.1f%% %5.2f min" % (layer, 100.0 * count / frames, seconds / 60.0))
    lat = stats["lat"] or [0.0]
    shown = "%d/%d" % (stats["shown"], stats["views"])
    print("%-11s %6d frames %5.1f min | %s | closest %s | track lat %.0f (%.0f..%.0f)" % (
        name, stats["frames"], minutes, " | ".join(cells), shown, sum(lat) / len(lat), min(lat), max(lat)))


def report(paths, measure, title):
    print("== %s" % title)
    total = None
    per_date = []
    layers = []
    for path in paths:
        layers, stats = analyse(path, measure)
        per_date.append((os.path.basename(path), stats))
        line(os.path.basename(path), layers, stats)
        if measure == "_passed":
            keep_shots(path, stats["moments"], os.environ.get("LIFE_SHOTS", ""))
        if total is None:
            total = {"frames": 0, "seconds": 0.0, "layers": {l: [0, 0.0] for l in layers}, "views": 0, "shown": 0, "lat": []}
        for key in ("frames", "seconds", "views", "shown"):
            total[key] += stats[key]
        total["lat"] += stats["lat"]
        for layer in layers:
            total["layers"][layer][0] += stats["layers"][layer][0]
            total["layers"][layer][1] += stats["layers"][layer][1]
    if total is None:
        return 1
    line("all", layers, total)
    # The goal.
    half_hours = max(total["seconds"] / 1800.0, 1e-9)
    each = all(total["layers"].get(l, [0, 0.0])[1] / half_hours >= 60.0 for l in GOAL_LAYERS)
    def per_half_hour(stats, layer):
        return stats["layers"].get(layer, [0, 0.0])[1] / max(stats["seconds"] / 1800.0, 1e-9)

    three = all(sum(per_half_hour(s, l) >= 60.0 for l in GOAL_LAYERS) >= 3 for _, s in per_date)
    closest = total["views"] > 0 and total["shown"] * 4 >= total["views"] * 3
    print("goal: each of %s a minute per 30 min over all dates: %s; three of them at every date: %s; "
          "three in four closest views show life: %s" % (", ".join(GOAL_LAYERS), "yes" if each else "no",
                                                         "yes" if three else "no", "yes" if closest else "no"))
    return 0


def main(paths):
    if report(paths, "", "fragments shaded (fragment-shader invocations)"):
        return 1
    return report(paths, "_passed", "samples passed (the depth test)")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
