#!/usr/bin/env python3
"""ntcompress against mscompress on the media's ten components, sizes and times, in one run.

    tests/bench/ntcompress_size.py build/default [--rounds 5]

Each component of BUILD_DIR/bin is copied into a scratch folder and compressed there by the
build's ntcompress (to NAME_ beside the copy, the last character kept in the header) and by
mscompress (which writes NAME_ beside its input itself). Each round runs both on every file,
which one goes first alternating, and the median time of the rounds counts, since other work
shares the machine. What ntcompress wrote must expand back with msexpand. Prints each file's
sizes and times, the ratio ours/theirs per file and in total. Target: the total at most 1.05.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

COMPONENTS = ["INSTMAIN.EXE", "HOSTKIT.DLL", "SVCBASE.DLL", "MSCUISTF.DLL", "MSVCRT20.DLL",
              "MSCOMSTF.DLL", "MSDETSTF.DLL", "MSINSSTF.DLL", "MSSHLSTF.DLL", "MSUILSTF.DLL"]
TARGET = 1.05


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def compress_both(tool, work, name, peer_first):
    """One round on one file: the times of ntcompress and of mscompress."""
    ours_folder, theirs_folder = os.path.join(work, "ours"), os.path.join(work, "theirs")
    source, peer_source = os.path.join(ours_folder, name), os.path.join(theirs_folder, name)
    for output in (source[:-1] + "_", peer_source + "_"):
        if os.path.exists(output):
            os.remove(output)  # mscompress keeps a file it finds
    if peer_first:
        theirs = timed(["mscompress", peer_source])
        return timed([tool, source, source[:-1] + "_"]), theirs
    ours = timed([tool, source, source[:-1] + "_"])
    return ours, timed(["mscompress", peer_source])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    bin_folder = os.path.join(os.path.abspath(args.build), "bin")
    tool = os.path.join(bin_folder, "ntcompress")
    for program in ("mscompress", "msexpand"):
        if shutil.which(program) is None:
            sys.exit(f"{program} is not installed (Debian's package mscompress)")
    rows = []
    with tempfile.TemporaryDirectory(prefix="ntcompress-bench-") as work:
        for folder in ("ours", "theirs"):
            os.makedirs(os.path.join(work, folder))
            for name in COMPONENTS:
                shutil.copy(os.path.join(bin_folder, name), os.path.join(work, folder))
        times = {name: ([], []) for name in COMPONENTS}
        for round_ in range(args.rounds):
            for name in COMPONENTS:
                ours, theirs = compress_both(tool, work, name, peer_first=round_ % 2 == 1)
                times[name][0].append(ours)
                times[name][1].append(theirs)
        for name in COMPONENTS:
            source = os.path.join(work, "ours", name)
            ours = os.path.join(work, "ours", name[:-1] + "_")
            with open(ours, "rb") as packed:
                expanded = subprocess.run(["msexpand"], stdin=packed, check=True,
                                          capture_output=True).stdout
            with open(source, "rb") as original:
                if expanded != original.read():
                    sys.exit(f"{name}: what ntcompress wrote does not expand back")
            rows.append((name, os.path.getsize(source), os.path.getsize(ours),
                         os.path.getsize(os.path.join(work, "theirs", name + "_")),
                         statistics.median(times[name][0]), statistics.median(times[name][1])))

    print(f"{'file':<14}{'size':>10}{'ntcompress':>12}{'mscompress':>12}{'ratio':>8}"
          f"{'ours s':>9}{'theirs s':>10}")
    for name, size, ours, theirs, ours_time, theirs_time in rows:
        print(f"{name:<14}{size:>10}{ours:>12}{theirs:>12}{ours / theirs:>8.3f}"
              f"{ours_time:>9.3f}{theirs_time:>10.3f}")
    total = [sum(row[i] for row in rows) for i in range(1, 6)]
    ratio = total[1] / total[2]
    print(f"{'total':<14}{total[0]:>10}{total[1]:>12}{total[2]:>12}{ratio:>8.3f}"
          f"{total[3]:>9.3f}{total[4]:>10.3f}")
    print(f"ntcompress/mscompress {ratio:.3f} in total (target at most {TARGET}), times the "
          f"median of {args.rounds} rounds")
    return 0 if ratio <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
