#!/usr/bin/env python3
"""Whole programs: what a program of the stand-in costs to start and end, against host peers.

    tests/bench/program_ratio.py BUILD_DIR [--rounds 31] [--cpus 0,1]

Two rows, each in interleaved pairs (tests/bench/pairs.py) on a fresh temporary machine:
  IDLE.EXE, a program of the stand-in that does nothing, against a bare C program that does
  nothing (idle_bare), both started from the host;
  a one-file copy by the toolkit (toolkit_copy, the frame on the script front end, the INF,
  the copy of one 100 KiB file into a folder that is there) against cp of that file.
Each run is a whole process, start to end, as its parent waits for it.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pairs import Pairs, interleave, pinned, run_timed  # noqa: E402

ONE_FILE_TARGET = 3e-3  # seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=31)
    parser.add_argument("--cpus", help="a taskset CPU list, such as 0,1")
    args = parser.parse_args()
    bin_dir = os.path.join(os.path.abspath(args.build), "bin")
    with tempfile.TemporaryDirectory(prefix="program-bench-") as work:
        machine = os.path.join(work, "machine")
        env = dict(os.environ, NTCOMPAT_ROOT=machine)
        subprocess.run([os.path.join(bin_dir, "ntmachine"), "create"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        drive_c = os.path.join(machine, "drive_c")
        os.makedirs(os.path.join(drive_c, "SRC", "DIR"))
        source = os.path.join(drive_c, "SRC", "DIR", "FILE.DAT")
        with open(source, "wb") as out:
            out.write(os.urandom(100 * 1024))
        with open(os.path.join(drive_c, "ONE.INF"), "w") as out:
            out.write("[DIR]\r\n1, FILE.DAT, SIZE=102400\r\n")
        pairs = Pairs()

        def idle(n):
            pairs.add("idle", *run_timed(pinned([os.path.join(bin_dir, "IDLE.EXE")], args.cpus),
                                         env=env))

        def bare(n):
            pairs.add("bare", *run_timed(pinned([os.path.join(bin_dir, "idle_bare")], args.cpus)))

        # Both copies make one file in a folder that is there: the toolkit's makes the
        # target's folders only when they are missing, and cp makes none.
        def toolkit(n):
            os.makedirs(os.path.join(drive_c, f"D{n}", "DIR"))
            pairs.add("toolkit", *run_timed(pinned(
                [os.path.join(bin_dir, "toolkit_copy"), "C:\\ONE.INF", "C:\\SRC", f"C:\\D{n}",
                 "DIR"], args.cpus), env=env))
            shutil.rmtree(os.path.join(drive_c, f"D{n}"))

        def cp(n):
            target = os.path.join(work, f"cp{n}")
            pairs.add("cp", *run_timed(pinned(["cp", source, target], args.cpus)))
            os.remove(target)

        interleave(args.rounds, [idle, bare, toolkit, cp])
    where = f"on CPUs {args.cpus}" if args.cpus else f"on {len(os.sched_getaffinity(0))} CPUs"
    print(f"whole programs, {where}, {args.rounds} rounds (ms)")
    pairs.report("IDLE.EXE vs a bare C program", "idle", "bare", unit=1e-3, unit_name="ms")
    pairs.report("one-file copy (toolkit_copy) vs cp", "toolkit", "cp", unit=1e-3,
                 unit_name="ms")
    median = sorted(pairs.walls["toolkit"])[len(pairs.walls["toolkit"]) // 2]
    met = median <= ONE_FILE_TARGET
    print(f"one-file copy: {median * 1e3:.2f} ms (target {ONE_FILE_TARGET * 1e3:g} ms) "
          f"{'ok' if met else 'MISSED'}")
    sys.exit(0 if met else 1)


if __name__ == "__main__":
    main()
