#!/usr/bin/env python3
"""The toolkit's copy against cp -r of the same tree, and against a parallel copy, in one run.

    tests/bench/toolkit_copy_ratio.py build/default/bin/toolkit_copy [--shape small|large|many]
        [--rounds 9] [--cpus 0,1]

Shapes: small is 20,000 files of 4 KiB in 10 folders, large 2,000 of 100 KiB (200 MiB) in 10,
many 100,000 of 4 KiB in 100 folders; incompressible bytes, one INF section per folder, every
file with its SIZE=, on a fresh temporary machine. Each round runs the toolkit (a whole program
on the script front end, start-up and INF included, as setup runs it), cp -r, and xargs -P of
cp over as many processes as there are CPUs to use (the bound of what threads can give, not a
target), each into a fresh folder kept to the end of the run, in an order that turns each
round (tests/bench/pairs.py).
--cpus pins all of them to those CPUs (taskset); the toolkit sizes its threads from them. A last
line gives the same files copied by the stand-in's CopyFileA alone in a plain loop, and the
toolkit's time per file.
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pairs import Pairs, cpu_count, interleave, pinned, run_timed  # noqa: E402

SHAPES = {"small": (10, 2000, 4096), "large": (10, 200, 100 * 1024), "many": (100, 1000, 4096)}
TARGET = 1.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--shape", choices=SHAPES, default="large")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--cpus", help="a taskset CPU list, such as 0,1")
    parser.add_argument("--no-bare", action="store_true", help="leave out the CopyFileA loop")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    folders, files, size = SHAPES[args.shape]
    cpus = len(os.sched_getaffinity(0)) if not args.cpus else None
    if args.cpus:
        os.sched_setaffinity(0, {int(c) for part in args.cpus.split(",") for c in
                                 (range(int(part.split("-")[0]), int(part.split("-")[-1]) + 1))})
        cpus = cpu_count()
    with tempfile.TemporaryDirectory(prefix="toolkit-bench-") as work:
        machine = os.path.join(work, "machine")
        env = dict(os.environ, NTCOMPAT_ROOT=machine)
        drive_c = os.path.join(machine, "drive_c")
        source = os.path.join(drive_c, "SRC")
        inf = []
        for f in range(folders):
            folder = f"DIR{f}"
            os.makedirs(os.path.join(source, folder))
            inf.append(f"[{folder}]")
            for i in range(files):
                name = f"FILE{i:04}.DAT"
                with open(os.path.join(source, folder, name), "wb") as out:
                    out.write(os.urandom(size))
                inf.append(f"1, {name}, SIZE={size}")
        with open(os.path.join(drive_c, "SETUP.INF"), "w") as out:
            out.write("\r\n".join(inf) + "\r\n")
        os.sync()
        sections = [f"DIR{f}" for f in range(folders)]
        pairs = Pairs()
        # The copies stay until the end: ext4 without a journal makes a new inode skip every
        # one freed in the last seconds, so a copy made right after another's removal would
        # pay for that removal. And every copy is made in the same folder, drive C's: a new
        # file's inode is taken near its folder's, and parts of the disk where other work
        # freed many inodes lately cost more to take one from.
        made = []

        def toolkit(n):
            pairs.add("toolkit", *run_timed(pinned(
                [program, "C:\\SETUP.INF", "C:\\SRC", f"C:\\DEST{n}", *sections], args.cpus),
                env=env))
            made.append(os.path.join(drive_c, f"DEST{n}"))

        def cp(n):
            peer = os.path.join(drive_c, f"PEER{n}")
            pairs.add("cp", *run_timed(pinned(["cp", "-r", source, peer], args.cpus)))
            made.append(peer)

        def parallel(n):
            peer = os.path.join(drive_c, f"PARALLEL{n}")
            script = (f"mkdir {peer} && cd {source} && find . -type d | xargs -I{{}} mkdir -p "
                      f"{peer}/{{}} && find . -type f -print0 | xargs -0 -P {cpus} -n 500 "
                      f"cp --parents -t {peer}")
            pairs.add("parallel", *run_timed(pinned(["sh", "-c", script], args.cpus)))
            made.append(peer)

        def bare(n):
            pairs.add("bare", *run_timed(pinned(
                [program, "--bare", "C:\\SRC", f"C:\\BARE{n}", *sections], args.cpus), env=env))
            made.append(os.path.join(drive_c, f"BARE{n}"))

        steps = [toolkit, cp, parallel] + ([] if args.no_bare else [bare])
        interleave(args.rounds, steps)
        for folder in made:
            shutil.rmtree(folder)
    count = folders * files
    where = f"on CPUs {args.cpus}" if args.cpus else f"on {cpus} CPUs"
    print(f"copy of {count:,} files of {size // 1024} KiB in {folders} folders, {where}, "
          f"{args.rounds} rounds")
    met = pairs.report("toolkit vs cp -r", "toolkit", "cp", TARGET)
    pairs.report(f"toolkit vs xargs -P {cpus} cp (the bound)", "toolkit", "parallel")
    if not args.no_bare:
        pairs.report("CopyFileA in a loop vs cp -r", "bare", "cp")
    per_file = sorted(pairs.walls["toolkit"])[len(pairs.walls["toolkit"]) // 2] / count
    peer_file = sorted(pairs.walls["cp"])[len(pairs.walls["cp"]) // 2] / count
    print(f"per file: toolkit {per_file * 1e6:.1f} us, cp -r {peer_file * 1e6:.1f} us")
    sys.exit(0 if met else 1)


if __name__ == "__main__":
    main()
