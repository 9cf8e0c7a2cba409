#!/usr/bin/env python3
"""LZ32 against msexpand on the media's ten compressed components, side by side in one run.

Each round expands all ten with one process of each, into fresh folders, the two in turn;
the report gives each round, the medians and their ratio, and checks that both wrote the
same bytes.
  tests/bench/lz32_ratio.py BUILD_DIR [--rounds N]
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import tempfile
import time

COMPONENTS = ["INSTMAIN.EX_", "HOSTKIT.DL_", "SVCBASE.DL_", "MSCUISTF.DL_", "MSVCRT20.DL_",
              "MSCOMSTF.DL_", "MSDETSTF.DL_", "MSINSSTF.DL_", "MSSHLSTF.DL_", "MSUILSTF.DL_"]


def timed(command, env=None):
    start = time.perf_counter()
    subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()
    media = os.path.join(args.build, "media")
    expand = os.path.join(args.build, "bin", "lz32_expand")
    ntmachine = os.path.join(args.build, "bin", "ntmachine")
    msexpand = shutil.which("msexpand")
    if msexpand is None:
        raise SystemExit("lz32_ratio: msexpand is missing (Debian package mscompress)")

    scratch = tempfile.mkdtemp(prefix="lz32-ratio-")
    try:
        env = dict(os.environ, NTCOMPAT_ROOT=os.path.join(scratch, "machine"))
        subprocess.run([ntmachine, "create"], check=True, env=env, stdout=subprocess.DEVNULL)
        sources = os.path.join(scratch, "in")
        os.mkdir(sources)
        for name in COMPONENTS:
            shutil.copy(os.path.join(media, name), sources)
        total = sum(os.path.getsize(os.path.join(sources, n)) for n in COMPONENTS)
        ours, theirs = [], []
        for round_number in range(args.rounds):
            target = os.path.join(scratch, f"lz32-{round_number}")
            os.mkdir(target)
            ours.append(timed([expand, target] + [os.path.join(sources, n) for n in COMPONENTS], env))
            # msexpand writes beside each input, so each round gets copies of its own.
            copies = os.path.join(scratch, f"msexpand-{round_number}")
            shutil.copytree(sources, copies)
            theirs.append(timed([msexpand] + [os.path.join(copies, n) for n in COMPONENTS]))
            for name in COMPONENTS:
                if not filecmp.cmp(os.path.join(target, name[:-1]), os.path.join(copies, name[:-1]),
                                   shallow=False):
                    raise SystemExit(f"lz32_ratio: {name} expands differently")
            shutil.rmtree(target)
            shutil.rmtree(copies)
        print(f"ten components, {total} bytes compressed, {args.rounds} rounds (one process each)")
        print("round  LZ32 ms  msexpand ms")
        for number, (a, b) in enumerate(zip(ours, theirs)):
            print(f"{number:5}  {a * 1000:7.2f}  {b * 1000:11.2f}")
        mine, peer = statistics.median(ours), statistics.median(theirs)
        print(f"median {mine * 1000:7.2f}  {peer * 1000:11.2f}   LZ32 / msexpand = {mine / peer:.2f}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
