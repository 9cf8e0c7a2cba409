#!/usr/bin/env python3
"""LZ32 on the media's ten compressed components, against libmspack called directly and
against cat of the expanded bytes, in interleaved pairs in one run.

    tests/bench/lz32_ratio.py BUILD_DIR [--rounds 31] [--cpus 0,1]

Each round expands all ten with one process of lz32_expand (LZ32 as setup calls it, through
the stand-in's files), one of lz32_expand --mspack (libmspack's SZDD decompressor with its own
file I/O, host paths), one of lz32_expand --mspack-memory (the same decompressor from memory
into memory, one read and one write a file: its expansion with no file calls during it) and
one cat that reads the ten expanded files and writes their bytes to one file, each into a
fresh folder, in an order that turns each round (tests/bench/pairs.py). The outputs of the
expanders are checked against msexpand's where it is installed, else against each other.
Target: LZ32 at most 4 times cat.
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pairs import Pairs, interleave, pinned, run_timed  # noqa: E402

COMPONENTS = ["INSTMAIN.EX_", "HOSTKIT.DL_", "SVCBASE.DL_", "MSCUISTF.DL_", "MSVCRT20.DL_",
              "MSCOMSTF.DL_", "MSDETSTF.DL_", "MSINSSTF.DL_", "MSSHLSTF.DL_", "MSUILSTF.DL_"]
TARGET = 4.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=31)
    parser.add_argument("--cpus", help="a taskset CPU list, such as 0,1")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    expand = os.path.join(build, "bin", "lz32_expand")
    scratch = tempfile.mkdtemp(prefix="lz32-ratio-")
    try:
        env = dict(os.environ, NTCOMPAT_ROOT=os.path.join(scratch, "machine"))
        subprocess.run([os.path.join(build, "bin", "ntmachine"), "create"], check=True, env=env,
                       stdout=subprocess.DEVNULL)
        sources = os.path.join(scratch, "in")
        os.mkdir(sources)
        for name in COMPONENTS:
            shutil.copy(os.path.join(build, "media", name), sources)
        inputs = [os.path.join(sources, n) for n in COMPONENTS]
        expanded = os.path.join(scratch, "expanded")
        os.mkdir(expanded)
        subprocess.run([expand, expanded, *inputs], check=True, env=env)
        outputs = [os.path.join(expanded, n[:-1]) for n in COMPONENTS]
        check = os.path.join(scratch, "check")
        os.mkdir(check)
        if shutil.which("msexpand"):
            for name in COMPONENTS:
                shutil.copy(os.path.join(sources, name), check)
            subprocess.run(["msexpand", *[os.path.join(check, n) for n in COMPONENTS]],
                           check=True, stdout=subprocess.DEVNULL)
        else:
            subprocess.run([expand, "--mspack", check, *inputs], check=True)
        pairs = Pairs()

        def lz32(n):
            target = os.path.join(scratch, f"lz32-{n}")
            os.mkdir(target)
            pairs.add("lz32", *run_timed(pinned([expand, target, *inputs], args.cpus), env=env))
            same(target, check)
            shutil.rmtree(target)

        def mspack(n):
            target = os.path.join(scratch, f"mspack-{n}")
            os.mkdir(target)
            pairs.add("mspack", *run_timed(pinned([expand, "--mspack", target, *inputs],
                                                  args.cpus)))
            same(target, check)
            shutil.rmtree(target)

        def memory(n):
            target = os.path.join(scratch, f"memory-{n}")
            os.mkdir(target)
            pairs.add("memory", *run_timed(pinned([expand, "--mspack-memory", target, *inputs],
                                                 args.cpus)))
            same(target, check)
            shutil.rmtree(target)

        def cat(n):
            target = os.path.join(scratch, f"cat-{n}")
            pairs.add("cat", *run_timed(pinned(["sh", "-c", 'exec cat "$@" > "$0"', target,
                                                *outputs], args.cpus)))
            os.remove(target)

        interleave(args.rounds, [lz32, mspack, memory, cat])
        total = sum(os.path.getsize(p) for p in inputs)
        out_total = sum(os.path.getsize(p) for p in outputs)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    where = f"on CPUs {args.cpus}" if args.cpus else f"on {len(os.sched_getaffinity(0))} CPUs"
    print(f"ten components, {total:,} bytes compressed, {out_total:,} expanded, {where}, "
          f"{args.rounds} rounds, one process each (ms)")
    met = pairs.report("LZ32 vs cat of the expanded bytes", "lz32", "cat", TARGET, 1e-3, "ms")
    pairs.report("LZ32 vs libmspack called directly", "lz32", "mspack", None, 1e-3, "ms")
    pairs.report("LZ32 vs libmspack in memory", "lz32", "memory", None, 1e-3, "ms")
    pairs.report("libmspack in memory vs cat", "memory", "cat", None, 1e-3, "ms")
    sys.exit(0 if met else 1)


def same(target, check):
    for name in COMPONENTS:
        if not filecmp.cmp(os.path.join(target, name[:-1]), os.path.join(check, name[:-1]),
                           shallow=False):
            raise SystemExit(f"lz32_ratio: {name} expands differently")


if __name__ == "__main__":
    main()
