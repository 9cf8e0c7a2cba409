#!/usr/bin/env python3
"""The toolkit's copy of 200 MiB in 2,000 files against cp -r of the same tree, in one run.

    tests/bench/toolkit_copy_ratio.py build/default/bin/toolkit_copy [--rounds 5]

The tree is ten folders of 200 files of 100 KiB (incompressible bytes), one INF section per
folder, on a fresh temporary machine. Each round copies it once with each, into a folder that
does not exist yet, and removes the copies again; the median of the rounds counts, since other
builds share the machine. Target: the toolkit at most 1.2 times cp -r. A second line gives the same files copied by
the stand-in's CopyFileA alone in a plain loop, the floor under the toolkit's copy.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FOLDERS, FILES, SIZE, TARGET = 10, 200, 100 * 1024, 1.2


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=5)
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
        ours, peers, bare = [], [], []
        for _ in range(args.rounds):
            target = os.path.join(drive_c, "DEST")
            start = time.perf_counter()
            run = subprocess.run([program, "C:\\SETUP.INF", "C:\\SRC", "C:\\DEST", *sections],
                                 env=env, capture_output=True, text=True)
            # The whole program counts, start-up and INF included, as cp's does.
            ours.append(time.perf_counter() - start)
            if run.returncode != 0:
                sys.exit(f"toolkit_copy failed: {run.stderr}")
            shutil.rmtree(target)
            start = time.perf_counter()
            subprocess.run([program, "--bare", "C:\\SRC", "C:\\DEST", *sections], env=env,
                           check=True)
            bare.append(time.perf_counter() - start)
            shutil.rmtree(target)
            peer = os.path.join(work, "peer")
            start = time.perf_counter()
            subprocess.run(["cp", "-r", source, peer], check=True)
            peers.append(time.perf_counter() - start)
            shutil.rmtree(peer)
    ours_s, peer_s = statistics.median(ours), statistics.median(peers)
    ratio = ours_s / peer_s
    verdict = "ok" if ratio <= TARGET else "MISSED"
    print(f"{'copy of 200 MiB in 2,000 files vs cp -r':42} {ours_s:10.4g} s {peer_s:10.4g} s"
          f"  {ratio:5.2f}x  (target {TARGET}x) {verdict}")
    # For reading the figure: the stand-in's CopyFileA of the same files in a plain loop,
    # which the toolkit's copy cannot go below.
    bare_s = statistics.median(bare)
    print(f"{'  the same by CopyFileA alone vs cp -r':42} {bare_s:10.4g} s {peer_s:10.4g} s"
          f"  {bare_s / peer_s:5.2f}x")
    sys.exit(0 if ratio <= TARGET else 1)


if __name__ == "__main__":
    main()
