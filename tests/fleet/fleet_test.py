#!/usr/bin/env python3
"""The Ansible role on a fleet of eight emulated machines, each its own local host, run side by
side (forks 8): one host given a directory setup refuses fails alone with setup's words while
the other seven install; given a good one it installs, and every machine's registry is then the
golden export of its own directory and names; a run on the installed fleet changes nothing and
starts no setup; a changed name and an older version go through setup's maintenance menu; the
removal leaves eight machines as fresh as a new one. Beside them, in the first two runs: a host
whose names lie past ASCII in the machine's code page installs them as its bytes and stays;
one with a character the code page lacks, and one with no media, fail alone, changing nothing.

    tests/fleet/fleet_test.py BUILD_DIR
"""
import pathlib
import sys

sys.dont_write_bytecode = True  # the clone stays as it was

import fleet

REFUSED = "C:\\PROG FILES"
HOSTS = {
    f"host{n}": {
        "rovanta_customer": customer,
        "rovanta_organization": organization,
        "rovanta_directory": directory,
    }
    for n, (customer, organization, directory) in enumerate([
        ("Ada Lovelace", "Analytical Engines", "C:\\RVN"),
        ('Grace "Amazing" Hopper', "Navy, Inc.", "C:\\ROVANTA"),
        ("# not a comment", "  blanks kept  ", "C:\\HOST3"),
        ("Back\\slash", "O'Brien & Sons", "C:\\HOST4"),
        ("Edsger Dijkstra", "Mathematisch Centrum", "C:\\HOST5"),
        ("Barbara Liskov", "CLU", "C:\\HOST6"),
        ("Ken Thompson", "Bell Labs", "C:\\HOST7"),
        ("Margaret Hamilton", "Apollo", "C:\\HOST8"),
    ], start=1)
}
# In the code page (Windows-1252) beyond Latin-1 too (the euro sign is 0x80).
ACCENTS = {"rovanta_customer": "Jürgen Ørsted", "rovanta_organization": "Café € Ltd",
           "rovanta_directory": "C:\\ACCENTS"}
# Hosts that must fail before anything is made or changed, and their messages.
REFUSED_HOSTS = {
    "omega": ({"rovanta_customer": "Jürgen Ørsted", "rovanta_organization": "Café Ω Ltd"},
              "rovanta_organization holds Ω (U+03A9), which is not in the machine's code page "
              "(Windows-1252): setup could not store it; nothing was changed"),
    "nomedia": ({"rovanta_media": "/nonexistent/media"},
                "no distribution media in /nonexistent/media (build them with cmake --build "
                "BUILD --target media)"),
}
SETUP_TASK = "Run setup from the media"   # the include that starts setup, skipped when not needed
FAILURE_TASK = "Fail with the outcome"
KEPT_TASK = "Report what the removal kept"
OUTCOME_TASK = "Report the outcome"

failures = []


def text(path):
    """A fetched transcript, which holds the machine's bytes."""
    return path.read_text(encoding="cp1252", errors="replace") if path.exists() else ""


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAILED: {what}", flush=True)
    return condition


def fresh_machine(run):
    """What `ntmachine` shows of a machine made and left alone."""
    run.root("fresh").parent.mkdir(parents=True, exist_ok=True)
    run.tool("fresh", "create")
    return machine_state(run, "fresh")


def machine_state(run, host):
    drives = [line.split()[:2] for line in run.tool(host, "drives").splitlines()]
    show = run.tool(host, "show")
    # The removal keeps the system's shared run time by design.
    drive_c = [line for line in show[show.index("\nDrive C:\n"):].splitlines()
               if not line.startswith("C:\\WINNT\\SYSTEM32\\MSVCRT20.DLL ")]
    return {"registry": run.tool(host, "reg", "export", "HKEY_LOCAL_MACHINE"), "drives": drives,
            "drive C:": drive_c, "groups": run.tool(host, "progman", "list"),
            "role's work folder": (run.root(host) / "ansible").exists()}


def check_refused(run, report, omega):
    for name, (_, message) in REFUSED_HOSTS.items():
        stats = report.stats[name]
        check(stats["failures"] == 1 and stats["changed"] == 0, f"{name} failed, changing nothing: {stats}")
        check(report.failed(name) and report.failed(name).endswith(": " + message),
              f"{name}'s failure: {report.failed(name)!r}")
        check(not (run.transcript(name, "setup.log")).exists(), f"{name} started no setup")
    check(machine_state(run, "omega") == omega, "omega's machine is as it was")
    check(not run.root("nomedia").exists(), "nomedia has no machine")


def playbook(run, hosts, *extra):
    # One fork a host beyond the eight, so the hosts added to the fleet's eight cost no time.
    forks = max(8, len(hosts))
    report = run.playbook(hosts, forks, *extra)
    print(f"ansible-playbook -f {forks} {''.join(word + ' ' for word in extra)}on {len(hosts)} hosts: "
          f"{report.seconds:.1f} s", flush=True)
    return report


def main():
    run = fleet.Fleet(sys.argv[1])
    try:
        # Host8 is first given a directory with a blank, which setup refuses.
        hosts = {name: dict(variables) for name, variables in HOSTS.items()}
        hosts["host8"]["rovanta_directory"] = REFUSED
        hosts["accents"] = dict(ACCENTS)
        refused = {name: variables for name, (variables, _) in REFUSED_HOSTS.items()}
        # The refused host with a machine must leave it as it was, the one without none made.
        run.root("omega").parent.mkdir(parents=True, exist_ok=True)
        run.tool("omega", "create")
        omega = machine_state(run, "omega")

        # 1. Side by side, the refused host fails alone, with setup's own last line.
        report = playbook(run, {**hosts, **refused})
        check_refused(run, report, omega)
        software = run.tool("accents", "reg", "export", "HKEY_LOCAL_MACHINE\\Software", text=False)
        check(software == fleet.golden_software(ACCENTS["rovanta_directory"], ACCENTS["rovanta_customer"],
                                                 ACCENTS["rovanta_organization"]).encode("cp1252"),
              f"accents' registry holds its names in the code page:\n{software!r}")
        for name in hosts:
            stats = report.stats[name]
            if name == "host8":
                check(stats["failures"] == 1, f"{name} failed: {stats}")
                failed = report.results(FAILURE_TASK).get(name, {})
                check(failed.get("msg") == f'setup: ended without installing: the directory "{REFUSED}" '
                                           "was refused: Invalid path entered.",
                      f"{name}'s failure is setup's refusal: {failed.get('msg')!r}")
                check(text(run.transcript(name, "setup.log")).endswith("exit 21\n"),
                      f"{name}'s transcript came back, ending with the refusal's status")
            else:
                check(stats["failures"] == 0 and stats["changed"] > 0, f"{name} installed: {stats} {report.failed(name)}")
                check(text(run.transcript(name, "setup.log")).endswith("exit 0\n"),
                      f"{name}'s transcript came back, ending with exit 0")

        # 2. Given a directory setup takes, it installs; the seven others start no setup, nor
        # does the host whose record holds its names in the code page.
        hosts["host8"] = HOSTS["host8"]
        report = playbook(run, {**hosts, **refused})
        check_refused(run, report, omega)
        started = report.results(SETUP_TASK)
        installed = report.results("Report the installation that is already there")
        check(installed.get("accents", {}).get("msg") ==
              "Rovanta 1.00.18 is installed in C:\\ACCENTS for Jürgen Ørsted, Café € Ltd; setup was not started",
              f"accents' record reads back as its names: {installed.get('accents', {}).get('msg')!r}")
        for name in hosts:
            stats = report.stats[name]
            if name == "host8":
                check(stats["failures"] == 0 and stats["changed"] > 0, f"{name} installed now: {stats}")
            else:
                check(stats["failures"] == 0 and stats["changed"] == 0, f"{name} unchanged: {stats}")
                check(started.get(name, {}).get("skipped"), f"{name} started no setup")
        for name, variables in HOSTS.items():
            directory = variables["rovanta_directory"]
            software = run.tool(name, "reg", "export", "HKEY_LOCAL_MACHINE\\Software")
            check(software == fleet.golden_software(directory, variables["rovanta_customer"],
                                                    variables["rovanta_organization"]),
                  f"{name}'s registry is the golden export of {directory}:\n{software}")
            devclaim = run.tool(name, "reg", "export",
                                "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Devclaim")
            check(devclaim == fleet.golden_devclaim(), f"{name}'s driver service is the golden one")

        # 3. On the installed fleet nothing changes and no setup starts.
        report = playbook(run, hosts)
        started = report.results(SETUP_TASK)
        for name in hosts:
            stats = report.stats[name]
            check(stats["failures"] == 0 and stats["changed"] == 0, f"{name} unchanged again: {stats}")
            check(started.get(name, {}).get("skipped"), f"{name} started no setup again")

        # 4. Through setup's maintenance menu: a name changed in the inventory is edited, and
        # a record of an older version has its server files upgraded.
        hosts["host1"]["rovanta_customer"] = "Augusta Ada King"
        older = run.folder / "older.reg"
        older.write_text("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Setup]\n"
                         '"Version"="1.00.17"\n')
        run.tool("host2", "reg", "import", str(older))
        report = playbook(run, hosts)
        outcomes = report.results(OUTCOME_TASK)
        maintained = {"host1": "setup: edited the registration of Rovanta in C:\\RVN",
                      "host2": "setup: upgraded the server files of Rovanta in C:\\ROVANTA"}
        for name in hosts:
            stats = report.stats[name]
            if name in maintained:
                check(stats["failures"] == 0 and stats["changed"] == 1 and
                      outcomes.get(name, {}).get("msg") == maintained[name],
                      f"{name} maintained: {stats} {outcomes.get(name, {}).get('msg')!r}")
            else:
                check(stats["failures"] == 0 and stats["changed"] == 0, f"{name} left alone: {stats}")
        software = run.tool("host1", "reg", "export", "HKEY_LOCAL_MACHINE\\Software")
        check(software == fleet.golden_software("C:\\RVN", "Augusta Ada King", "Analytical Engines"),
              f"host1's registry holds the edited name:\n{software}")

        # 5. Removed, each machine is as a new one (the system's shared run time, which the
        # removal keeps by design, aside), and the removal says it kept nothing.
        report = playbook(run, hosts, "-e", "rovanta_state=absent")
        kept = report.results(KEPT_TASK)
        fresh = fresh_machine(run)
        for name, variables in hosts.items():
            stats = report.stats[name]
            check(stats["failures"] == 0 and stats["changed"] > 0, f"{name} removed: {stats} {report.failed(name)}")
            check(kept.get(name, {}).get("msg") ==
                  [f"Rovanta has been removed from {variables['rovanta_directory']}.  Nothing was kept."],
                  f"{name}'s removal kept nothing: {kept.get(name, {}).get('msg')}")
            check(text(run.transcript(name, "remove.log")).endswith("exit 0\n"),
                  f"{name}'s removal transcript came back")
            state = machine_state(run, name)
            for part in fresh:
                check(state[part] == fresh[part], f"{name}'s {part} is a new machine's:\n{state[part]}")
    finally:
        run.close()
    print(f"{len(failures)} failed" if failures else "the fleet installed, stayed, and was removed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
