#!/usr/bin/env python3
"""A fresh installation end to end against `sleep 5`, the configuration's own five waits, in one run.

    tests/bench/install_time.py build/default [--rounds 5]
    tests/bench/install_time.py build/win32 --platform wine [--rounds 5]

On the stand-in each round makes two fresh machines with the build's media as the CD-ROM
drive D: and times, beside `sleep 5`:
- the whole installation from the media: D:\\SETUP.EXE expands the components into
  C:\\RVNTEMP, runs the driver unattended with the media's ANSWERS.TXT and removes them
  (target: at most 1 s over the sleep);
- the driver alone, started as setup starts it from components put in C:\\RVNTEMP by hand
  (target: at most 0.5 s over the sleep).
Under Wine (the win32 or win64 build, its media made) each round takes a fresh prefix from
tools/wine-run, headless (the unattended front end needs no display), maps the media as D:
and times the whole installation from the media alone, its server already started (target:
at most 1 s over the sleep as well).
The median of the rounds counts, since other work shares the machine.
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
TARGETS = {"from the media": 1.0, "the driver alone": 0.5}
WINE_TARGETS = {"from the media under Wine": 1.0}
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def timed(command, env=None):
    start = time.perf_counter()
    subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def dos(path):
    return "Z:" + path.replace("/", "\\")


def wine_round(media):
    """Inside a prefix of tools/wine-run --command: one installation from the media, its time
    printed. The first wine call starts the prefix's server, which the timed run then finds."""
    prefix = os.environ["WINEPREFIX"]
    os.symlink(media, os.path.join(prefix, "dosdevices", "d:"))
    subprocess.run(["wine", "reg", "add", "HKLM\\Software\\Wine\\Drives", "/v", "d:", "/d", "cdrom",
                    "/f"], check=True, capture_output=True)
    transcript = dos(os.path.join(os.environ["TMPDIR"], "setup.log"))
    took = timed(["wine", "D:\\SETUP.EXE", "/script", "D:\\ANSWERS.TXT", "/transcript", transcript])
    if not os.path.exists(os.path.join(prefix, "drive_c", "RVN", "BIN", "TSY.EXE")):
        sys.exit("the installation did not copy the server's files")
    if os.path.exists(os.path.join(prefix, "drive_c", "RVNTEMP")):
        sys.exit("setup left C:\\RVNTEMP behind")
    print(f"{took:.6f}")


def wine_main(build, rounds):
    arch = "win64" if os.path.basename(build.rstrip("/")) == "win64" else "win32"
    times, sleeps = [], []
    for _ in range(rounds):
        done = subprocess.run([os.path.join(TOP, "tools", "wine-run"), "--prefixes",
                               os.path.join(build, "wine"), "--arch", arch, "--command",
                               sys.executable, os.path.abspath(__file__), "--wine-round",
                               os.path.join(build, "media")], check=True, capture_output=True, text=True)
        times.append(float(done.stdout.split()[-1]))
        sleeps.append(timed(["sleep", "5"]))
    sleep = statistics.median(sleeps)
    install = statistics.median(times)
    target = WINE_TARGETS["from the media under Wine"]
    print(f"fresh install from the media under Wine ({arch}): {install:.3f} s, sleep 5 {sleep:.3f} s: "
          f"{install - sleep:+.3f} s over the waits (target at most +{target} s), median of {rounds} rounds")
    return 0 if install - sleep <= target else 1


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--wine-round":
        wine_round(sys.argv[2])
        return 0
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--platform", choices=["stand-in", "wine"], default="stand-in")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if args.platform == "wine":
        return wine_main(build, args.rounds)
    tool = os.path.join(build, "bin", "ntmachine")
    media = os.path.join(build, "media")
    times = {name: [] for name in TARGETS}
    sleeps = []

    def fresh_machine(work):
        machine = os.path.join(work, "machine")
        env = dict(os.environ, NTCOMPAT_ROOT=machine)
        subprocess.run([tool, "create"], env=env, check=True, stdout=subprocess.DEVNULL)
        subprocess.run([tool, "map", "D:", media, "--type", "cdrom"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        return machine, env

    def check_installed(machine):
        if not os.path.exists(os.path.join(machine, "drive_c", "RVN", "BIN", "TSY.EXE")):
            sys.exit("the installation did not copy the server's files")

    for _ in range(args.rounds):
        with tempfile.TemporaryDirectory(prefix="install-bench-") as work:
            machine, env = fresh_machine(work)
            times["from the media"].append(
                timed([tool, "run", "D:\\SETUP.EXE", "/script", "D:\\ANSWERS.TXT",
                       "/transcript", "C:\\SETUP.LOG"], env))
            check_installed(machine)
            if os.path.exists(os.path.join(machine, "drive_c", "RVNTEMP")):
                sys.exit("setup left C:\\RVNTEMP behind")
        with tempfile.TemporaryDirectory(prefix="install-bench-") as work:
            machine, env = fresh_machine(work)
            temp = os.path.join(machine, "drive_c", "RVNTEMP")
            os.makedirs(temp)
            for name in COMPONENTS:
                shutil.copy2(os.path.join(build, "bin", name), temp)
            times["the driver alone"].append(
                timed([tool, "run", "--cwd", "C:\\RVNTEMP", "--command-line",
                       "D:\\ /script D:\\ANSWERS.TXT /transcript C:\\SETUP.LOG",
                       "C:\\RVNTEMP\\INSTMAIN.EXE"], env))
            check_installed(machine)
        sleeps.append(timed(["sleep", "5"]))
    sleep = statistics.median(sleeps)
    met = True
    for name, target in TARGETS.items():
        install = statistics.median(times[name])
        met = met and install - sleep <= target
        print(f"fresh install {name}: {install:.3f} s, sleep 5 {sleep:.3f} s: {install - sleep:+.3f} s "
              f"over the waits (target at most +{target} s), median of {args.rounds} rounds")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
