#!/usr/bin/env python3
"""Times the Ansible role's installation of the server onto fresh emulated machines, local
hosts each its own machine: eight side by side (forks 8), one alone, and eight one after
another (forks 1). Each figure is the whole ansible-playbook run, the median of the rounds;
the three kinds take turns within a round. The installation's five waits of one second
overlap across hosts run side by side, so eight take about the time of one.

    tests/bench/fleet_time.py BUILD_DIR [--rounds 3]
"""
import argparse
import pathlib
import statistics
import sys

sys.dont_write_bytecode = True  # the clone stays as it was

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "fleet"))
import fleet  # noqa: E402

KINDS = [("8 hosts, forks 8", 8, 8), ("1 host", 1, 1), ("8 hosts, forks 1", 8, 1)]


def install(build, count, forks):
    run = fleet.Fleet(build)
    try:
        hosts = {f"host{n}": {"rovanta_directory": f"C:\\HOST{n}"} for n in range(1, count + 1)}
        report = run.playbook(hosts, forks)
        failed = [name for name, stats in report.stats.items() if stats["failures"] or not stats["changed"]]
        if failed:
            raise SystemExit(f"not installed on {', '.join(failed)}")
        return report.seconds
    finally:
        run.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()
    times = {name: [] for name, _, _ in KINDS}
    for _ in range(arguments.rounds):
        for name, count, forks in KINDS:
            times[name].append(install(arguments.build, count, forks))
    single = statistics.median(times["1 host"])
    print(f"{'':18} {'median s':>9} {'min s':>7} {'max s':>7} {'/ 1 host':>9}")
    for name, _, _ in KINDS:
        median = statistics.median(times[name])
        print(f"{name:18} {median:9.2f} {min(times[name]):7.2f} {max(times[name]):7.2f} "
              f"{median / single:9.2f}")


if __name__ == "__main__":
    main()
