"""Interleaved pairs: the same work by the program under test and by its peer, one right after
the other (which goes first alternates), so that a burst of load from the machine's other users
falls on both. A pair's ratio is taken within the pair and the median of the pairs counts; the
spread is the pairs' lowest and highest. CPU time (user and system, of the process and its
children) is measured beside wall time."""
import os
import resource
import statistics
import subprocess
import time


def run_timed(command, **kwargs):
    """Runs a command to its end; (wall seconds, CPU seconds). Fails loudly on a bad status."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        raise SystemExit(f"{command[0]} failed ({done.returncode}): {done.stderr.strip()}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


class Pairs:
    """Ratios of `ours` against one or more peers, each measured in pairs with ours."""

    def __init__(self):
        self.walls = {}
        self.cpus = {}

    def add(self, name, wall, cpu):
        self.walls.setdefault(name, []).append(wall)
        self.cpus.setdefault(name, []).append(cpu)

    def ratios(self, ours, peer):
        return [a / b for a, b in zip(self.walls[ours], self.walls[peer])]

    def report(self, title, ours, peer, target=None, unit=1.0, unit_name="s"):
        """Prints one line; True when the median meets the target (or there is none)."""
        ratios = self.ratios(ours, peer)
        ratio = statistics.median(ratios)
        verdict = ""
        if target is not None:
            verdict = f"(target {target}x) {'ok' if ratio <= target else 'MISSED'}"
        wall_a = statistics.median(self.walls[ours]) / unit
        wall_b = statistics.median(self.walls[peer]) / unit
        cpu_a = statistics.median(self.cpus[ours]) / unit
        cpu_b = statistics.median(self.cpus[peer]) / unit
        print(f"{title:46} {wall_a:9.4g} {unit_name} vs {wall_b:9.4g} {unit_name}  {ratio:5.2f}x"
              f"  pairs {min(ratios):.2f}..{max(ratios):.2f}  cpu {cpu_a:.4g} vs {cpu_b:.4g} "
              f"{unit_name} {verdict}")
        return target is None or ratio <= target


def interleave(rounds, steps):
    """Runs each step once a round, in an order that turns by one each round, so that no step
    always runs first or right after another; steps are callables."""
    for n in range(rounds):
        shift = n % len(steps)
        for step in steps[shift:] + steps[:shift]:
            step(n)


def pinned(command, cpus):
    """The command run on the given CPUs only (taskset), or as it is when cpus is None."""
    return ["taskset", "-c", cpus, *command] if cpus else command


def cpu_count():
    return len(os.sched_getaffinity(0))
