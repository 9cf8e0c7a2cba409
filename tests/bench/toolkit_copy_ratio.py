#!/usr/bin/env python3
"""The toolkit's copy of 200 MiB in 2,000 files against cp -r of the same tree, in one run.

    tests/bench/toolkit_copy_ratio.py build/default/bin/toolkit_copy [--rounds 9]

The tree is ten folders of 200 files of 100 KiB (incompressible bytes), one INF section per
folder, on a fresh temporary machine. The copies run in interleaved pairs, the toolkit and
cp -r one after the other (which goes first alternates), each into a fresh folder; a pair's
ratio is taken within the pair, so that a burst of load from other builds falls on both, and
the median of the pairs' ratios counts. Target: the toolkit at most as long as cp -r. A
second line gives the same files copied by the stand-in's CopyFileA alone in a plain loop.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FOLDERS, FILES, SIZE, TARGET = 10, 200, 100 * 1024, 1.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    with tempfile.TemporaryDirectory(prefix="toolkit-bench-") as work:
        machine = os.path.join(work, "machine")
        env = dict(os.environ, NTCOMPAT_ROOT=machine)
        drive_c = os.path.join(machine, "drive_c")
        os.makedirs(drive_c)
        source = os.path.join(drive_c, "SRC")
        inf = []
        for f in range(FOLDERS):
            folder = f"DIR{f}"
            os.makedirs(os.path.join(source, folder))
            inf.append(f"[{folder}]")
            for i in range(FILES):
                name = f"FILE{i:03}.DAT"
                with open(os.path.join(source, folder, name), "wb") as out:
                    out.write(os.urandom(SIZE))
                inf.append(f"1, {name}, SIZE={SIZE}")
        with open(os.path.join(drive_c, "SETUP.INF"), "w") as out:
            out.write("\r\n".join(inf) + "\r\n")
        sections = [f"DIR{f}" for f in range(FOLDERS)]
        ours, peers, bare, ratios, bare_ratios = [], [], [], [], []

        def toolkit(n):
            start = time.perf_counter()
            run = subprocess.run([program, "C:\\SETUP.INF", "C:\\SRC", f"C:\\DEST{n}", *sections],
                                 env=env, capture_output=True, text=True)
            # The whole program counts, start-up and INF included, as cp's does.
            seconds = time.perf_counter() - start
            if run.returncode != 0:
                sys.exit(f"toolkit_copy failed: {run.stderr}")
            shutil.rmtree(os.path.join(drive_c, f"DEST{n}"))
            return seconds

        def cp(n):
            peer = os.path.join(work, f"peer{n}")
            start = time.perf_counter()
            subprocess.run(["cp", "-r", source, peer], check=True)
            seconds = time.perf_counter() - start
            shutil.rmtree(peer)
            return seconds

        for n in range(args.rounds):
            if n % 2 == 0:
                ours.append(toolkit(n))
                peers.append(cp(n))
            else:
                peers.append(cp(n))
                ours.append(toolkit(n))
            ratios.append(ours[-1] / peers[-1])
            start = time.perf_counter()
            subprocess.run([program, "--bare", "C:\\SRC", f"C:\\BARE{n}", *sections], env=env,
                           check=True)
            bare.append(time.perf_counter() - start)
            shutil.rmtree(os.path.join(drive_c, f"BARE{n}"))
            bare_ratios.append(bare[-1] / peers[-1])
    ratio = statistics.median(ratios)
    verdict = "ok" if ratio <= TARGET else "MISSED"
    print(f"{'copy of 200 MiB in 2,000 files vs cp -r':42} {statistics.median(ours):10.4g} s "
          f"{statistics.median(peers):10.4g} s  {ratio:5.2f}x  (target {TARGET}x) {verdict}"
          f"  pairs {min(ratios):.2f}..{max(ratios):.2f}")
    # For reading the figure: the stand-in's CopyFileA of the same files in a plain loop.
    print(f"{'  the same by CopyFileA alone vs cp -r':42} {statistics.median(bare):10.4g} s "
          f"{statistics.median(peers):10.4g} s  {statistics.median(bare_ratios):5.2f}x")
    sys.exit(0 if ratio <= TARGET else 1)


if __name__ == "__main__":
    main()
