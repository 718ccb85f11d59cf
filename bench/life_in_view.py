#!/usr/bin/env python3
"""Reads the frame traces of bench/life_in_view.sh (one file per date, named after it) and
prints, per date and over all dates, how often each life layer is in view and how many
closest-level views show one of them."""
import os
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
    layers = columns[columns.index("fade") + 1:] if columns else []
    return layers, frames


def analyse(path):
    layers, frames = read(path)
    stats = {"frames": 0, "seconds": 0.0, "layers": {l: [0, 0.0] for l in layers},
             "views": 0, "shown": 0, "lat": []}
    previous = None
    run, run_life = None, 0.0
    for frame in frames:
        t = float(frame["time"])
        dt = 0.0 if previous is None else max(0.0, min(1.0, t - previous))
        previous = t
        stats["frames"] += 1
        stats["seconds"] += dt
        stats["lat"].append(float(frame["latitude"]))
        visible = float(frame["fade"]) >= 0.5
        any_life = False
        for layer in layers:
            if visible and int(frame[layer]) >= THRESHOLD:
                stats["layers"][layer][0] += 1
                stats["layers"][layer][1] += dt
                if layer in LIFE:
                    any_life = True
        closest = int(frame["level"]) == int(frame["points"]) - 1 and frame["moving"] == "0"
        if closest:
            if run is None:
                run, run_life = True, 0.0
            if any_life:
                run_life += dt
        elif run is not None:
            stats["views"] += 1
            stats["shown"] += run_life >= SHOWN_SECONDS
            run = None
    if run is not None:
        stats["views"] += 1
        stats["shown"] += run_life >= SHOWN_SECONDS
    return layers, stats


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


def main(paths):
    total = None
    per_date = []
    layers = []
    for path in paths:
        layers, stats = analyse(path)
        per_date.append((os.path.basename(path), stats))
        line(os.path.basename(path), layers, stats)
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


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
