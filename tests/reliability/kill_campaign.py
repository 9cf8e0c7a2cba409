#!/usr/bin/env python3
"""Kills spread over an installation, an upgrade and a removal, each followed by a rerun and a removal.

    tests/reliability/kill_campaign.py build/default [--install 100] [--upgrade 50] [--removal 50]
                                       [--jobs 4] [--time-limit 1200] [--keep FOLDER]
                                       [--calls fdatasync,unlinkat,...]

Every trial starts from a copy of one machine: a fresh one for the installation, an installed
one for the upgrade and the removal. Each machine also holds files of its own outside the
installation directory (in C:\\ and in the system directory) that nothing may touch.

A phase is first run once whole under `strace -f`, which lists every system call of every
process in order (ntmachine, SETUP.EXE, INSTMAIN.EXE, UNINST.EXE). The kills are spread evenly
over that list: the call at each chosen place, as the N-th call of its kind by its process,
becomes `strace -f -e inject=CALL:signal=SIGKILL:when=N`, so each kill is at a distinct count
of some call and together they cover the whole run. strace counts each process on its own:
the kill ends every process that makes its N-th such call, the one listed and any other that
gets that far (SETUP.EXE often does, cleaning up after the INSTMAIN.EXE it waited for).

After the kill, the rerun and the removal, as an administrator would make them:
- installation: SETUP.EXE again, with the media's answers when no setup record is there, or
  as an upgrade when one is (the copy and the configuration went far enough to write it);
- upgrade: SETUP.EXE's upgrade again;
- then the removal, C:\\RVN\\BIN\\UNINST.EXE while it is there, else the media's;
- removal: the rerun is the removal itself, from BIN or the media as above.

Then the checks of every trial: the registry exported equals a fresh machine's; no program
group is left; C:\\RVN is gone; and every file of drive C: outside C:\\RVN, hashed, is as on a
machine where the installation and removal ran whole (the fresh machine's files and the
system's run time MSVCRT20.DLL, which setup puts into the system directory and the removal
keeps, as it is the system's shared copy). A trial whose kill came after the process had
ended (no call left to kill) counts as no kill. The figures and each failing trial, with its
command, are printed; the exit status is 1 when a trial failed. Trials not started when the
time limit is reached are counted as not run.
"""
import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# The exit statuses of setupdrv/exit_status.h that a whole step may end with.
DONE, UPGRADED, NOTHING_INSTALLED = 0, 10, 27
UPGRADE_SCRIPT = (
    "expect dialog 135\npick 1032\npress 1\n"
    "expect dialog 130\npress 1\n"
    "press 1\n"  # the upgrade's notice, after the copy and the pop-up
    "expect dialog 135\npress 2\nexpect dialog 112\npress 1\n"
)
NOTHING_INSTALLED_SCRIPT = "expect dialog 141\npress OK\n"
SENTINELS = {
    "C:\\OUTSIDE.TXT": b"the administrator's file in the root\r\n",
    "C:\\WINNT\\SYSTEM32\\OTHER.DLL": b"another program's library\r\n",
    "C:\\WINNT\\SYSTEM32\\DRIVERS\\OTHER.SYS": b"another driver\r\n",
}
SETUP_KEY = "HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Setup"
# Calls where a kill means nothing: the process ends there anyway.
NOT_KILLED_AT = {"exit", "exit_group", "rt_sigreturn", "restart_syscall"}
CALL_LINE = re.compile(r"^(\d+)\s+([a-z_0-9]+)\(")


class Campaign:
    def __init__(self, build, work):
        self.build = build
        self.ntmachine = os.path.join(build, "bin", "ntmachine")
        self.media = os.path.join(build, "media")
        self.work = work
        self.strace = shutil.which("strace")
        if self.strace is None:
            sys.exit("kill_campaign: strace is needed (apt-get install strace)")

    # ---- Machines -------------------------------------------------------------------------

    def tool(self, root, *arguments, check=False):
        env = {k: v for k, v in os.environ.items() if not k.startswith("NTCOMPAT_")}
        env["NTCOMPAT_ROOT"] = root
        return subprocess.run([self.ntmachine, *arguments], env=env, capture_output=True,
                              text=True, errors="replace", check=check)

    def win32(self, host):
        return "Z:" + host.replace("/", "\\")

    def host(self, root, win32):
        return os.path.join(root, "drive_c", *win32[3:].split("\\"))

    def make_fresh(self, root):
        self.tool(root, "create", check=True)
        self.tool(root, "map", "D:", self.media, "--type", "cdrom", check=True)
        for name, data in SENTINELS.items():
            with open(self.host(root, name), "wb") as out:
                out.write(data)

    def run_in(self, root, *command, strace=()):
        env = {k: v for k, v in os.environ.items() if not k.startswith("NTCOMPAT_")}
        env["NTCOMPAT_ROOT"] = root
        return subprocess.run([*strace, self.ntmachine, "run", *command], env=env,
                              capture_output=True, text=True, errors="replace")

    def install(self, root):
        return self.run_in(root, "D:\\SETUP.EXE", "/script", "D:\\ANSWERS.TXT"), {DONE}

    def upgrade(self, root):
        return self.run_in(root, "D:\\SETUP.EXE", "/script", self.win32(self.upgrade_script)), {UPGRADED}

    def recorded(self, root):
        """Whether the setup record is there whole, as setup and the removal read it."""
        record = self.tool(root, "reg", "export", SETUP_KEY).stdout
        return '"InstallPath"=' in record and '"Version"=' in record

    def remove(self, root, strace=()):
        """The removal as an administrator starts it: from BIN while it is there."""
        program = "C:\\RVN\\BIN\\UNINST.EXE"
        if not os.path.exists(self.host(root, program)):
            program = "D:\\UNINST.EXE"
        # Without a record, the program in BIN finds an installation by the list beside it.
        listed = os.path.exists(self.host(root, "C:\\RVN\\INSTALL.LST"))
        found = self.recorded(root) or (listed and program.startswith("C:"))
        script = "D:\\REMOVE.TXT" if found else self.win32(self.nothing_script)
        result = self.run_in(root, program, "/script", script, strace=strace)
        self.wait_for_parked_files(root)
        return result, {DONE if found else NOTHING_INSTALLED}

    def wait_for_parked_files(self, root):
        """The removal moves its own running files out of BIN into a folder of the temporary
        folder, which the command interpreter it starts last removes once it has ended."""
        temp = self.host(root, "C:\\WINNT")
        for _ in range(3000):
            if not any(name.upper().startswith("~RVNREMOVE") for name in os.listdir(temp)):
                return
            time.sleep(0.01)

    def outside_hashes(self, root):
        drive = os.path.join(root, "drive_c")
        hashes = {}
        for folder, folders, files in os.walk(drive):
            if folder == drive:
                folders[:] = [name for name in folders if name.upper() != "RVN"]
            for name in files:
                path = os.path.join(folder, name)
                with open(path, "rb") as data:
                    hashes[os.path.relpath(path, drive)] = hashlib.sha256(data.read()).hexdigest()
            for name in folders:
                hashes[os.path.relpath(os.path.join(folder, name), drive) + os.sep] = "folder"
        return hashes

    def state(self, root):
        return {
            "registry": self.tool(root, "reg", "export").stdout,
            "groups": self.tool(root, "progman", "list").stdout,
            "outside": self.outside_hashes(root),
            "rvn": os.path.exists(os.path.join(root, "drive_c", "RVN")),
        }

    # ---- Preparation ----------------------------------------------------------------------

    def prepare(self):
        self.upgrade_script = os.path.join(self.work, "upgrade.txt")
        self.nothing_script = os.path.join(self.work, "nothing.txt")
        with open(self.upgrade_script, "w") as out:
            out.write(UPGRADE_SCRIPT)
        with open(self.nothing_script, "w") as out:
            out.write(NOTHING_INSTALLED_SCRIPT)
        self.fresh = os.path.join(self.work, "fresh")
        self.make_fresh(self.fresh)
        self.installed = os.path.join(self.work, "installed")
        shutil.copytree(self.fresh, self.installed, symlinks=True)
        result, _ = self.install(self.installed)
        if result.returncode != DONE or not self.recorded(self.installed):
            sys.exit("kill_campaign: the installation itself fails:\n" + result.stderr)
        # What a whole installation and removal leave: the expected end of every trial.
        reference = os.path.join(self.work, "reference")
        shutil.copytree(self.installed, reference, symlinks=True)
        self.remove(reference)
        self.expected = self.state(reference)
        fresh = self.state(self.fresh)
        self.expected["registry"] = fresh["registry"]
        if self.expected["rvn"] or self.expected["groups"] != fresh["groups"]:
            sys.exit("kill_campaign: a whole installation and removal leave the installation behind")
        shutil.rmtree(reference)

    def profile(self, name, template, run):
        """Every call of the phase run whole, in order, as (process, call, its count so far)."""
        root = os.path.join(self.work, "profile-" + name)
        shutil.copytree(template, root, symlinks=True)
        log = os.path.join(self.work, "profile-" + name + ".strace")
        run(root, (self.strace, "-f", "-qq", "-o", log))
        counts, calls = {}, []
        with open(log, errors="replace") as lines:
            for line in lines:
                match = CALL_LINE.match(line)
                if match is None:  # a resumed call, a signal or an exit
                    continue
                pid, call = match.groups()
                key = (pid, call)
                counts[key] = counts.get(key, 0) + 1
                if call not in NOT_KILLED_AT:
                    calls.append((call, counts[key]))
        os.remove(log)
        shutil.rmtree(root)
        return calls

    # ---- Trials ---------------------------------------------------------------------------

    def phases(self):
        def rerun_install(root):
            return self.upgrade(root) if self.recorded(root) else self.install(root)

        return {
            # name: (template, the run killed, the rerun before the removal or None)
            "install": (self.fresh, lambda root, strace: self.run_in(
                root, "D:\\SETUP.EXE", "/script", "D:\\ANSWERS.TXT", strace=strace), rerun_install),
            "upgrade": (self.installed, lambda root, strace: self.run_in(
                root, "D:\\SETUP.EXE", "/script", self.win32(self.upgrade_script), strace=strace),
                rerun_install),
            "removal": (self.installed, lambda root, strace: self.remove(root, strace=strace), None),
        }

    def trial(self, phase, number, call, count):
        template, run, rerun = self.phases()[phase]
        root = os.path.join(self.work, f"{phase}-{number:03d}")
        shutil.copytree(template, root, symlinks=True)
        log = root + ".strace"
        inject = f"inject={call}:signal=SIGKILL:when={count}"
        run(root, (self.strace, "-f", "-qq", "-o", log, "-e", f"trace={call}", "-e", inject))
        with open(log, errors="replace") as text:
            killed = "+++ killed by SIGKILL" in text.read()
        os.remove(log)
        steps = []
        if rerun is not None:
            steps.append(("rerun", *rerun(root)))
        steps.append(("removal", *self.remove(root)))
        state = self.state(root)
        problems = []
        for step, result, statuses in steps:
            if result.returncode not in statuses:
                problems.append(f"the {step} ended with {result.returncode}: {result.stderr.strip()}")
        if state["registry"] != self.expected["registry"]:
            problems.append("the registry is not a fresh machine's")
        if state["groups"] != self.expected["groups"]:
            problems.append("a program group is left")
        if state["rvn"]:
            left = sorted(os.path.relpath(os.path.join(folder, name), root)
                          for folder, folders, files in os.walk(self.host(root, "C:\\RVN"))
                          for name in folders + files)
            problems.append("C:\\RVN is left" + (" empty" if not left else ", holding " + ", ".join(left)))
        if state["outside"] != self.expected["outside"]:
            changed = sorted(set(state["outside"].items()) ^ set(self.expected["outside"].items()))
            problems.append("files outside C:\\RVN differ: " + ", ".join(sorted({p for p, _ in changed})))
        if not problems:
            shutil.rmtree(root)
        return {"phase": phase, "call": call, "count": count, "killed": killed,
                "problems": problems, "root": root,
                "command": f"strace -f -e {inject} ntmachine run ... ({phase})"}


def spread(calls, wanted):
    """`wanted` distinct (call, count) pairs at even places over the whole list."""
    chosen, seen = [], set()
    if not calls:
        return chosen
    for k in range(wanted):
        at = int((k + 0.5) * len(calls) / wanted)
        for probe in range(at, at + len(calls)):
            pick = calls[probe % len(calls)]
            if pick not in seen:
                seen.add(pick)
                chosen.append(pick)
                break
    return chosen


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--install", type=int, default=100)
    parser.add_argument("--upgrade", type=int, default=50)
    parser.add_argument("--removal", type=int, default=50)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--time-limit", type=float, default=1200, help="seconds; no trial starts after")
    parser.add_argument("--keep", help="folder for the machines (kept: those of failed trials)")
    parser.add_argument("--calls", help="only these calls, separated by commas (fdatasync,unlinkat): "
                                        "the kills spread over their places alone")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="kill-campaign-")
    os.makedirs(work, exist_ok=True)
    start = time.monotonic()
    campaign = Campaign(build, work)
    campaign.prepare()

    plan = []
    for phase, wanted in (("install", args.install), ("upgrade", args.upgrade), ("removal", args.removal)):
        template, run, _ = campaign.phases()[phase]
        if wanted == 0:
            continue
        calls = campaign.profile(phase, template, run)
        if args.calls:
            calls = [call for call in calls if call[0] in args.calls.split(",")]
        picks = spread(calls, wanted)
        print(f"{phase}: {len(calls)} calls in the whole run, {len(picks)} kill places", flush=True)
        plan += [(phase, number, call, count) for number, (call, count) in enumerate(picks)]

    results, lock = [], threading.Lock()
    late = 0

    def one(item):
        nonlocal late
        if time.monotonic() - start > args.time_limit:
            with lock:
                late += 1
            return
        result = campaign.trial(*item)
        with lock:
            results.append(result)
            if result["problems"]:
                print(f"FAILED {result['command']}: " + "; ".join(result["problems"])
                      + f" (machine kept in {result['root']})", flush=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        list(pool.map(one, plan))

    print()
    failed = 0
    for phase in ("install", "upgrade", "removal"):
        mine = [r for r in results if r["phase"] == phase]
        kills = [r for r in mine if r["killed"]]
        bad = [r for r in mine if r["problems"]]
        failed += len(bad)
        calls = sorted({r["call"] for r in kills})
        places = len({(r["call"], r["count"]) for r in kills})
        print(f"{phase}: {len(mine)} trials, {len(kills)} killed at {places} distinct places "
              f"({len(calls)} kinds of call: {', '.join(calls)}), {len(bad)} failed")
        kinds = {}
        for r in bad:
            for problem in r["problems"]:
                kind = problem.split(":", 1)[0] if not problem.startswith("C:") else problem.split(",")[0]
                kinds[kind] = kinds.get(kind, 0) + 1
        for kind, count in sorted(kinds.items()):
            print(f"    {count} x {kind}")
    print(f"not run (time limit): {late}; {time.monotonic() - start:.0f} s in all; machines in {work}")
    if failed == 0 and not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
