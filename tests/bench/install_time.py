#!/usr/bin/env python3
"""A fresh installation end to end against `sleep 5`, the configuration's own five waits, in one run.

    tests/bench/install_time.py build/default [--rounds 5]

Each round makes a fresh machine, maps the build's media as the CD-ROM drive D:, expands the
setup components into C:\\RVNTEMP as setup does, and times the driver's whole unattended run
with the media's ANSWERS.TXT (`ntmachine run`, as setup starts it), then times `sleep 5`
beside it. The median of the rounds counts, since other work shares the machine. Target: the
installation at most 0.5 s over the sleep.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

COMPONENTS = ["INSTMAIN.EXE", "HOSTKIT.DLL", "SVCBASE.DLL", "MSVCRT20.DLL", "MSSHLSTF.DLL",
              "MSINSSTF.DLL", "MSCOMSTF.DLL", "MSUILSTF.DLL", "MSDETSTF.DLL", "MSCUISTF.DLL"]
TARGET = 0.5


def timed(command, env=None):
    start = time.perf_counter()
    subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tool = os.path.join(build, "bin", "ntmachine")
    media = os.path.join(build, "media")
    installs, sleeps = [], []
    for _ in range(args.rounds):
        with tempfile.TemporaryDirectory(prefix="install-bench-") as work:
            machine = os.path.join(work, "machine")
            env = dict(os.environ, NTCOMPAT_ROOT=machine)
            subprocess.run([tool, "create"], env=env, check=True, stdout=subprocess.DEVNULL)
            subprocess.run([tool, "map", "D:", media, "--type", "cdrom"], env=env, check=True,
                           stdout=subprocess.DEVNULL)
            temp = os.path.join(machine, "drive_c", "RVNTEMP")
            os.makedirs(temp)
            for name in COMPONENTS:
                shutil.copy2(os.path.join(build, "bin", name), temp)
            installs.append(timed([tool, "run", "--cwd", "C:\\RVNTEMP", "--command-line",
                                   "D:\\ /script D:\\ANSWERS.TXT /transcript C:\\SETUP.LOG",
                                   "C:\\RVNTEMP\\INSTMAIN.EXE"], env))
            if not os.path.exists(os.path.join(machine, "drive_c", "RVN", "BIN", "TSY.EXE")):
                sys.exit("the installation did not copy the server's files")
        sleeps.append(timed(["sleep", "5"]))
    install, sleep = statistics.median(installs), statistics.median(sleeps)
    print(f"fresh install {install:.3f} s, sleep 5 {sleep:.3f} s: {install - sleep:+.3f} s over the "
          f"waits (target at most +{TARGET} s), median of {args.rounds} rounds")
    return 0 if install - sleep <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
