#!/usr/bin/env python3
"""Draws the packing benchmark's scaling chart from the figures run_bench.py --scaling wrote.

    plot_scaling.py FIGURES.json OUT.png

Left: throughput (MB of input per second, on the medians) against the thread
count for each tool, with the limit that ZipLogs's own time on 1 thread sets
(that time over the threads: every core busy from the first byte to the
last) and the target below it (a wall time of 1.25 x the limit's + 0.1 s).
Right: each tool's archive size beside zip -r -6's. Needs matplotlib
(Debian's python3-matplotlib).
"""

import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)

COLOURS = {"ZipLogs": "#1f77b4", "tar | pigz -6": "#d62728", "7z -tzip -mx=5": "#2ca02c",
           "zip -r -6": "#7f7f7f"}


def main():
    figures_path, out_path = sys.argv[1], sys.argv[2]
    with open(figures_path) as f:
        figures = json.load(f)
    threads = figures["threads"]

    fig, (speed, size) = plt.subplots(1, 2, figsize=(11, 4.6), gridspec_kw={"width_ratios": [3, 2]})
    for label, per_thread in figures["throughput"].items():
        speed.plot(threads, [per_thread[str(t)] for t in threads], marker="o", label=label,
                   color=COLOURS.get(label))
    ziplogs = figures["throughput"].get("ZipLogs")
    if ziplogs and "1" in ziplogs:
        one = ziplogs["1"]
        alone = figures["input_mb"] / one  # seconds on 1 thread
        speed.plot(threads, [one * t for t in threads], linestyle=":", color="black", alpha=0.7,
                   label="limit: ZipLogs's 1-thread time / threads")
        speed.plot(threads, [figures["input_mb"] / (1.25 * alone / t + 0.1) for t in threads], linestyle="--",
                   color=COLOURS["ZipLogs"], alpha=0.5, label="target: 1.25 x that time + 0.1 s")
    speed.set_xscale("log", base=2)
    speed.set_xticks(threads)
    speed.set_xticklabels([str(t) for t in threads])
    speed.set_xlabel("threads")
    speed.set_ylabel("MB of input per second (median)")
    speed.set_title(f"Throughput on {figures['input_mb']:.0f} MB")
    speed.grid(True, alpha=0.3)
    speed.legend(fontsize="small")

    sizes = figures["sizes"]
    zip_bytes = sizes["zip -r -6"]
    labels = list(sizes)
    bars = size.barh(labels, [sizes[l] / 1e6 for l in labels], color=[COLOURS.get(l, "#999999") for l in labels])
    for bar, label in zip(bars, labels):
        size.text(bar.get_width(), bar.get_y() + bar.get_height() / 2, f" {sizes[label] / zip_bytes:.3f}x",
                  va="center", fontsize="small")
    low = min(sizes.values()) / 1e6
    size.set_xlim(low * 0.97, max(sizes.values()) / 1e6 * 1.03)
    size.invert_yaxis()
    size.set_xlabel("archive MB")
    size.set_title("Archive size, and its ratio to zip -r -6's")

    fig.suptitle(figures["title"], fontsize="medium")
    fig.tight_layout()
    fig.savefig(out_path, dpi=110)


if __name__ == "__main__":
    main()
