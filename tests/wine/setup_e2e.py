#!/usr/bin/env python3
"""Setup end to end under Wine: SETUP.EXE, INSTMAIN and UNINST of the Win32 build, driven by
answer files through the real dialogs, on the prefix and the display that tools/wine-run
--display --command gives this script (xvfb-run around it gives the display).

    setup_e2e.py CASE --media DIR --golden DIR --semhold SEMHOLD.EXE

CASE is one of install, maintenance, removal, refusals, no-privilege. The media are mapped as
the CD-ROM drive D:, as on the stand-in; the registry is read with `wine reg export` and
compared with the golden files of the stand-in's installation test. Exit status 0 when the
case holds, 1 with what differed, 77 for a case Wine cannot express.
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys

SKIPPED = 77
SOFTWARE = r"HKEY_LOCAL_MACHINE\Software"

# What Wine itself changes in a prefix while a program with windows runs, none of it setup's:
# the hardware tree, volatile as NT's and made anew each session; the Plug and Play record of
# the display adapter and the monitor, which the X11 driver writes when it meets a display and
# refreshes each session (a driver date, the monitor's size, the device classes); Wine's
# session copy of the display's system parameters; and the mount manager's record of the drives,
# where Wine's notes the media's drive D: once it first sees it. Setup writes no device
# record: its driver is a service key.
WINES_OWN = [
    r"HKEY_LOCAL_MACHINE\Hardware",
    r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Class",
    r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\DeviceClasses",
    r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\ServiceCurrent",
    r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Video",
    r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum",
    r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Hardware Profiles",
    r"HKEY_LOCAL_MACHINE\System\MountedDevices",
    r"HKEY_USERS\*\Software\Wine\Temporary System Parameters",
]


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


# ---- the registry as text -----------------------------------------------------------------

def read_reg(text):
    """A .reg file (REGEDIT4 as the stand-in writes it, or Version 5.00 as Wine's reg does) as
    {key folded: (key, {value name: (kind, data)})}: strings decoded, REG_MULTI_SZ as a tuple,
    so that the two formats compare."""
    lines = text.replace("\r\n", "\n").split("\n")
    unicode = lines[0].lstrip("\ufeff") == "Windows Registry Editor Version 5.00"
    check(unicode or lines[0] == "REGEDIT4", f"not a registry file: {lines[0]!r}")
    keys, values = {}, None
    logical = []
    for line in lines[1:]:
        if logical and logical[-1].endswith("\\") and re.match(r"^\s", line):
            logical[-1] = logical[-1][:-1] + line.strip()
        else:
            logical.append(line)
    for line in logical:
        if not line.strip():
            continue
        if line.startswith("["):
            key = line[1:line.rindex("]")]
            values = keys.setdefault(key.casefold(), (key, {}))[1]
            continue
        name, data = split_value(line)
        values[name] = parse_data(data, unicode)
    return keys


def split_value(line):
    if line.startswith("@="):
        return "", line[2:]
    match = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
    check(match is not None, f"a value line the reader does not know: {line!r}")
    return unescape(match.group(1)), match.group(2)


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r", "0": "\0"}.get(m.group(1), m.group(1)), text)


def parse_data(data, unicode):
    if data.startswith('"'):
        return ("sz", unescape(data[1:-1]))
    if data.startswith("dword:"):
        return ("dword", int(data[6:], 16))
    match = re.match(r"^hex(?:\(([0-9a-f]+)\))?:(.*)$", data)
    check(match is not None, f"a value the reader does not know: {data!r}")
    kind = int(match.group(1) or "3", 16)
    raw = bytes(int(b, 16) for b in match.group(2).split(",") if b.strip())
    if kind in (2, 7):
        text = raw.decode("utf-16-le" if unicode else "latin-1")
        if kind == 2:
            return ("expand_sz", text.rstrip("\0"))
        return ("multi_sz", tuple(item for item in text.split("\0") if item))
    return (f"hex({kind:x})", raw)


def without_wines_own(keys):
    def wines(key):
        return any(re.fullmatch(re.escape(own.casefold()).replace(r"\*", r"[^\\]+") + r"(\\.*)?", key)
                   for own in WINES_OWN)
    return {folded: entry for folded, entry in keys.items() if not wines(folded)}


def describe_difference(expected, actual):
    lines = []
    for folded in sorted(set(expected) | set(actual)):
        if folded not in actual:
            lines.append(f"missing key [{expected[folded][0]}]")
        elif folded not in expected:
            lines.append(f"unexpected key [{actual[folded][0]}] {actual[folded][1]}")
        elif expected[folded][1] != actual[folded][1]:
            want, got = expected[folded][1], actual[folded][1]
            for name in sorted(set(want) | set(got)):
                if want.get(name) != got.get(name):
                    lines.append(f"[{expected[folded][0]}] \"{name}\": expected {want.get(name)}, got {got.get(name)}")
    return "\n".join(lines[:40])


# ---- the prefix -------------------------------------------------------------------------

class Prefix:
    def __init__(self, args):
        self.root = pathlib.Path(os.environ["WINEPREFIX"])
        self.work = pathlib.Path(os.environ["TMPDIR"])
        self.drive_c = self.root / "drive_c"
        self.media = pathlib.Path(args.media).resolve()
        self.semhold = dos(pathlib.Path(args.semhold).resolve())
        self.golden = pathlib.Path(args.golden)
        # Wine's reg in a 64-bit prefix reads the registry's 32-bit view unless told otherwise;
        # the product's programs there are 64-bit and write the other.
        self.view = ["/reg:64"] if os.environ.get("WINEARCH") == "win64" else []
        # The media as the CD-ROM drive D:, as the stand-in's tests and the README map them.
        (self.root / "dosdevices" / "d:").symlink_to(self.media)
        self.reg_import("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\n\"d:\"=\"cdrom\"\n")

    def wine(self, *args):
        """A Win32 program to its end: its status and its standard error. The output goes to
        files, not pipes: a program with windows may start Wine's desktop, which inherits its
        handles and outlives it, so a pipe would not end with the program."""
        out, err = self.work / "stdout.txt", self.work / "stderr.txt"
        # Well within the test's own time-out, so that a program that hangs fails the case and
        # the prefix, its server and the display still go with it.
        with open(out, "wb") as stdout, open(err, "wb") as stderr:
            try:
                status = subprocess.run(["wine", *args], stdin=subprocess.DEVNULL, stdout=stdout,
                                        stderr=stderr, timeout=120).returncode
            except subprocess.TimeoutExpired:
                raise Failed(f"{' '.join(args)} did not end within 120 s")
        return status, err.read_bytes().decode(errors="replace")

    def reg_import(self, text):
        path = self.work / "import.reg"
        path.write_text(text)
        status, err = self.wine("reg", "import", dos(path), *self.view)
        check(status == 0, f"reg import: {err}")

    def export(self, key):
        """One key and its subkeys as Wine's reg exports them, or {} when it does not exist."""
        path = self.work / "export.reg"
        path.unlink(missing_ok=True)
        status, _ = self.wine("reg", "export", key, dos(path), "/y", *self.view)
        if status != 0:
            return {}
        return read_reg(path.read_bytes().decode("utf-16"))

    def registry(self):
        keys = {}
        for root in ("HKEY_LOCAL_MACHINE", "HKEY_USERS"):
            keys.update(self.export(root))
        return without_wines_own(keys)

    def files(self):
        """Every file and folder of drive C:, with its size and time of change."""
        listing = {}
        for folder, folders, names in os.walk(self.drive_c):
            for name in folders + names:
                path = pathlib.Path(folder) / name
                facts = path.lstat()
                relative = path.relative_to(self.drive_c).as_posix()
                listing[relative] = "folder" if path.is_dir() else (facts.st_size, facts.st_mtime_ns)
        return listing

    def host(self, win32_path):
        """A path of drive C: as the host sees it, found without regard to case as Win32 does."""
        check(win32_path[:3].upper() == "C:\\", win32_path)
        path = self.drive_c
        for part in win32_path[3:].split("\\"):
            found = [entry for entry in path.iterdir() if entry.name.casefold() == part.casefold()] \
                if path.is_dir() else []
            if not found:
                return path / part
            path = found[0]
        return path

    def run(self, program, script, *extra):
        """A program of the machine with a script of answers and a transcript: its status, its
        transcript and its standard error."""
        script_path = self.work / "answers.txt"
        transcript_path = self.work / "transcript.txt"
        script_path.write_text(script)
        transcript_path.unlink(missing_ok=True)
        status, err = self.wine(program, *extra, "/script", dos(script_path), "/transcript", dos(transcript_path))
        transcript = transcript_path.read_text(errors="replace") if transcript_path.exists() else ""
        return status, transcript.replace("\r\n", "\n"), err.replace("\r\n", "\n")


def dos(path):
    """A host path as Win32 programs under Wine reach it: through drive Z:, the root."""
    return "Z:" + str(path).replace("/", "\\")


def outcome_line(err):
    lines = [line for line in err.split("\n") if line.strip()]
    return lines[-1] if lines else ""


def dialogs_shown(transcript):
    return [int(m.group(1)) for m in re.finditer(r"^show dialog (\d+) ", transcript, re.M)]


def expect_run(what, result, status, outcome=None):
    got_status, transcript, err = result
    check(got_status == status, f"{what}: status {got_status}, expected {status}\n{err}\n{transcript}")
    if outcome is not None:
        check(outcome_line(err) == outcome,
              f"{what}: outcome line {outcome_line(err)!r}, expected {outcome!r}\n{err}")
    check(transcript.endswith(f"\nexit {status}\n"),
          f"{what}: the transcript does not end with exit {status}\n{transcript}")
    return transcript


def inf_section(media, section):
    """The file names of one section of the media's SETUP.INF."""
    names, inside = [], False
    for line in (media / "SETUP.INF").read_text().splitlines():
        line = line.split(";")[0].strip()
        if line.startswith("["):
            inside = line == f"[{section}]"
        elif inside and line:
            names.append(line.split(",")[0].strip())
    return names


# ---- the cases --------------------------------------------------------------------------

def install(prefix):
    """A fresh installation with the media's sample answers; checked as the stand-in's test
    checks it. Returns the registry it left."""
    before = prefix.registry()
    check(not prefix.host("C:\\RVN").exists(), "C:\\RVN is there before the installation")
    answers = (prefix.media / "ANSWERS.TXT").read_text()
    transcript = expect_run("the installation", prefix.run("D:\\SETUP.EXE", answers), 0,
                            "setup: installed Rovanta into C:\\RVN")
    shown = [d for d in dialogs_shown(transcript) if d < 5000]
    check(shown == [134, 121, 118, 131, 100, 133, 114], f"the dialogs shown: {shown}\n{transcript}")

    # The registry: what was there before, and the golden files' keys and values.
    after = prefix.registry()
    expected = dict(before)
    for golden in ("software.reg", "devclaim.reg"):
        for folded, (key, values) in read_reg((prefix.golden / golden).read_text()).items():
            kept = before.get(folded, (key, {}))[1]
            expected[folded] = (key, {**kept, **values})
    check(after == expected, "the registry after the installation differs:\n" + describe_difference(expected, after))

    # The files: BIN and SCRIPTS hold exactly the INF's sections, the driver is among the
    # system's drivers, the run time in the system folder, and the expanded components gone.
    for folder, section in (("BIN", "Files"), ("SCRIPTS", "SQL Scripts")):
        held = sorted(entry.name.upper() for entry in prefix.host(f"C:\\RVN\\{folder}").iterdir())
        listed = sorted(set(name.upper() for name in inf_section(prefix.media, section)))
        check(held == listed, f"C:\\RVN\\{folder} holds {held}, the INF lists {listed}")
    system = prefix.host("C:\\windows\\system32")
    check(prefix.host("C:\\windows\\system32\\drivers\\DEVCLAIM.SYS").is_file(), "no DEVCLAIM.SYS among the drivers")
    check((prefix.media / "MSVCRT20.DLL").read_bytes() == prefix.host("C:\\windows\\system32\\MSVCRT20.DLL").read_bytes(),
          f"the system folder {system} does not hold the product's MSVCRT20.DLL")
    check(not prefix.host("C:\\RVNTEMP").exists(), "C:\\RVNTEMP is still there")
    return after


def case_install(prefix):
    install(prefix)


def case_maintenance(prefix):
    installed = install(prefix)
    # The upgrade puts back a server file that went; the registration edit changes the names.
    prefix.host("C:\\RVN\\BIN\\TSY.EXE").unlink()
    result = prefix.run("D:\\SETUP.EXE",
                        "expect dialog 135\npick 1032\npress 1\n"   # upgrade
                        "expect dialog 130\npress 1\n"
                        "press 1\n"                                 # its notice, after the copy
                        "expect dialog 135\npick 1033\npress 1\n"   # the registration
                        "expect dialog 126\ntype 1000 Grace Hopper\ntype 1001 \"Navy, Inc.\"\npress 1\n"
                        "expect dialog 135\npress 2\nexpect dialog 112\npress 1\n")
    transcript = expect_run("the second run", result, 12, "setup: upgraded the server files and "
                            "edited the registration of Rovanta in C:\\RVN")
    shown = [d for d in dialogs_shown(transcript) if d < 5000]
    check(shown == [135, 130, 100, 132, 115, 135, 126, 135, 112], f"the dialogs shown: {shown}\n{transcript}")
    check(prefix.host("C:\\RVN\\BIN\\TSY.EXE").is_file(), "the upgrade did not put TSY.EXE back")
    expected = dict(installed)
    folded = (SOFTWARE + r"\Zandrel\Rovanta\Registration").casefold()
    expected[folded] = (expected[folded][0], {"CustomerName": ("sz", "Grace Hopper"),
                                              "Organization": ("sz", "Navy, Inc.")})
    after = prefix.registry()
    check(after == expected, "the registry after the second run differs:\n" + describe_difference(expected, after))


def case_removal(prefix):
    registry, files = prefix.registry(), prefix.files()
    install(prefix)
    result = prefix.run("C:\\RVN\\BIN\\UNINST.EXE", (prefix.media / "REMOVE.TXT").read_text())
    transcript = expect_run("the removal", result, 0, "uninst: removed Rovanta from C:\\RVN")
    check("Rovanta has been removed from C:\\\\RVN.  Nothing was kept." in transcript, transcript)
    # The removal hands its own files to the command interpreter, which deletes them once the
    # program has ended: the prefix's server ends when the interpreter and the desktop have.
    try:
        subprocess.run(["wineserver", "-w"], timeout=60, check=True)
    except subprocess.TimeoutExpired:
        raise Failed("the removal's command interpreter did not end within 60 s")
    after_registry, after_files = prefix.registry(), prefix.files()
    check(after_registry == registry,
          "the registry after the removal differs:\n" + describe_difference(registry, after_registry))
    # The system's shared run time stays, as on the stand-in: here it replaced a placeholder
    # of Wine's own under the same name, so only its size and time differ.
    run_time = next(name for name in files if name.casefold() == "windows/system32/msvcrt20.dll")
    check(after_files.pop(run_time, None) is not None, "the system's MSVCRT20.DLL went")
    files.pop(run_time)
    gained = sorted(set(after_files) - set(files))
    lost = sorted(set(files) - set(after_files))
    changed = sorted(name for name in set(files) & set(after_files) if files[name] != after_files[name])
    check(not gained and not lost and not changed,
          f"drive C: after the removal: left behind {gained}, gone {lost}, changed {changed}")


def case_refusals(prefix):
    registry, files = prefix.registry(), prefix.files()

    def unchanged(what):
        after = prefix.registry()
        check(after == registry, f"{what} changed the registry:\n" + describe_difference(registry, after))
        check(prefix.files() == files, f"{what} changed drive C:")

    # The server runs: the helper holds its semaphore until its standard input ends.
    holder = subprocess.Popen(["wine", prefix.semhold, "TsSystemSemaphore"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        check(holder.stdout.readline().strip() == "held", "SEMHOLD did not take the semaphore")
        transcript = expect_run("setup while the server runs",
                                prefix.run("D:\\SETUP.EXE", "expect dialog 116\npress 1\n"), 23,
                                "setup: ended without installing: the server is running; stop it, "
                                "then run setup again")
        check(dialogs_shown(transcript) == [116], transcript)
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
    unchanged("setup while the server runs")

    # A directory the Directory step refuses, the script going no further.
    transcript = expect_run("an invalid directory", prefix.run(
        "D:\\SETUP.EXE", "check 1018\ncheck 1014\ncheck 1015\npress 1\ntype 1000 Ada\npress 1\n"
                         "type 1021 C:\\PROG FILES\npress 1\nexpect dialog 131\n"), 21,
        'setup: ended without installing: the directory "C:\\PROG FILES" was refused: Invalid path entered.')
    check("Invalid path entered." in transcript, transcript)
    unchanged("an invalid directory")


def case_no_privilege(prefix):
    # Wine runs every program with the rights of an administrator and has no account that may
    # not write HKEY_LOCAL_MACHINE; the stand-in's tests cover the refusal.
    print("not checked: Wine gives every program an administrator's rights, so no account "
          "lacks the privilege to write HKEY_LOCAL_MACHINE")
    return SKIPPED


CASES = {"install": case_install, "maintenance": case_maintenance, "removal": case_removal,
         "refusals": case_refusals, "no-privilege": case_no_privilege}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=CASES)
    parser.add_argument("--media", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--semhold", required=True)
    args = parser.parse_args()
    check_environment = "WINEPREFIX" in os.environ and "DISPLAY" in os.environ
    if not check_environment:
        sys.exit("setup_e2e.py runs under xvfb-run and tools/wine-run --display --command")
    try:
        status = CASES[args.case](Prefix(args))
    except Failed as failure:
        print(f"{args.case}: {failure}", file=sys.stderr)
        return 1
    if status == SKIPPED:
        return SKIPPED
    print(f"{args.case}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
