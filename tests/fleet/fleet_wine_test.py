#!/usr/bin/env python3
"""The Ansible role on a host that is a Wine prefix running the Win32 media: made fresh and
installed, the records setup wrote read back (a name past ASCII in the prefix's code page
as the machine tool lists it); a second run that changes nothing and starts no
setup; and the removal, after which the installation and its records are gone and the prefix
says it has none.

    tests/fleet/fleet_wine_test.py WIN32_BUILD_DIR win32|win64
"""
import sys

sys.dont_write_bytecode = True  # the clone stays as it was

import fleet  # noqa: E402

SETUP_TASK = "Run setup from the media"
HOST = "wine1"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAILED: {what}", flush=True)
    return condition


def main():
    run = fleet.Fleet(sys.argv[1])
    prefix = run.folder / "prefixes" / HOST
    hosts = {HOST: {"rovanta_host_type": "wine", "rovanta_wineprefix": str(prefix),
                    "rovanta_wine_arch": sys.argv[2], "rovanta_customer": 'Grace "Amazing" Hopper',
                    "rovanta_organization": "Navy, Café € Inc.", "rovanta_directory": "C:\\ROVANTA"}}
    helper = [str(prefix / "rovanta-machine"), str(prefix), sys.argv[2]]
    try:
        report = run.playbook(hosts, 1)
        stats = report.stats[HOST]
        check(stats["failures"] == 0 and stats["changed"] > 0, f"installed: {stats} {report.failed(HOST)}")
        check(run.transcript(HOST, "setup.log").exists(), "the transcript came back")
        outcome = report.results("Report the outcome").get(HOST, {}).get("msg")
        check(outcome == "setup: installed Rovanta into C:\\ROVANTA", f"the outcome: {outcome}")
        record = fleet.command(helper + ["setup", "show"])
        check(record == 'InstallPath=C:\\ROVANTA\nVersion=1.00.18\nCustomerName=Grace "Amazing" Hopper\n'
                        "Organization=Navy, Caf\\xE9 \\x80 Inc.\n", f"the records setup wrote:\n{record}")

        report = run.playbook(hosts, 1)
        stats = report.stats[HOST]
        check(stats["failures"] == 0 and stats["changed"] == 0, f"unchanged: {stats} {report.failed(HOST)}")
        check(report.results(SETUP_TASK).get(HOST, {}).get("skipped"), "no setup started")

        report = run.playbook(hosts, 1, "-e", "rovanta_state=absent")
        stats = report.stats[HOST]
        check(stats["failures"] == 0 and stats["changed"] > 0, f"removed: {stats} {report.failed(HOST)}")
        kept = report.results("Report what the removal kept").get(HOST, {}).get("msg")
        check(kept == ["Rovanta has been removed from C:\\ROVANTA.  Nothing was kept."], f"kept: {kept}")
        record = fleet.command(helper + ["setup", "show"])
        check(record == "no setup record: Rovanta is not installed on this machine\n", f"the records: {record}")
        check(not (prefix / "drive_c" / "ROVANTA").exists(), "the installation directory is gone")
        check(not (prefix / "dosdevices" / "d:").exists(), "the media are unmapped")
        check(not (prefix / "ansible").exists(), "the role's work folder is gone")
    finally:
        run.close()
    print(f"{len(failures)} failed" if failures else "the Wine prefix installed, stayed, and was removed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
