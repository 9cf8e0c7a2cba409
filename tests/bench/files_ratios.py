#!/usr/bin/env python3
"""Runs a benchmark program and prints each library call's time against its peer's, with the target.

    tests/bench/files_ratios.py build/default/bin/files_bench --rounds 9 --pairs 'REGEX'
    tests/bench/files_ratios.py build/default/bin/registry_bench --benchmark_repetitions=9 \
        --benchmark_enable_random_interleaving=true

Other engineers' builds share the machine, so a call and its peer are measured in interleaved
pairs: with --rounds (files_bench), each pair of the table below whose names match REGEX runs
that many rounds in one process, the call and its peer one right after the other, which goes
first alternating (files_bench --pair_rounds); the pair of a round gives one ratio. Without
--rounds (registry_bench), the benchmarks run in repetitions mixed at random, and the same
repetition of the two makes a pair. The median of the pairs' ratios counts and the lowest and
highest are its spread; CPU time per iteration stands beside the wall time. For two
processors, put `taskset -c 0,1` in front.
"""
import json
import re
import statistics
import subprocess
import sys

PAIRS = [
    ("OsFileCompare of 256 MiB vs read+memcmp", "BM_OsFileCompare", "BM_read_memcmp", 1.03),
    ("CreateFileA read shared+close vs open", "BM_CreateFileA_ReadShared", "BM_open_read", 2.5),
    ("CreateFileA CREATE_ALWAYS+close vs open", "BM_CreateFileA_CreateAlways", "BM_open_create",
     2.0),
    ("deep path, other case, vs lstat", "BM_HostPath_DeepOtherCase", "BM_lstat_Deep", 3.0),
    ("deep path, stored case, vs lstat", "BM_HostPath_DeepStoredCase", "BM_lstat_Deep", 1.2),
    ("GetFileAttributesA deep vs lstat+getxattr", "BM_GetFileAttributesA_Deep",
     "BM_lstat_getxattr_Deep", 1.2),
    ("GetFileAttributesA deep vs stat", "BM_GetFileAttributesA_Deep", "BM_stat_Deep", 1.5),
    ("GetFileAttributesA first ask vs stat", "BM_GetFileAttributesA_DeepMany",
     "BM_stat_DeepMany", None),
    ("CreateFileA+close deep, other case, vs open", "BM_CreateFileA_DeepOtherCase",
     "BM_open_Deep", 2.0),
    ("its host calls, bare, vs open", "BM_host_calls_of_CreateFileA_Deep", "BM_open_Deep", None),
    ("OsFindFiles over 100,000 files vs find", "BM_OsFindFiles_Tree100k", "BM_find_Tree100k", 2.0),
    ("OsFindAll of 100,000 vs 50,000 entries", "BM_OsFindAll/100000", "BM_OsFindAll/50000", 2.3),
    ("OsFileRead of 4 KiB vs read", "BM_OsFileRead_4KiB", "BM_read_4KiB", 1.05),
    ("OsFileWrite of 4 KiB vs write", "BM_OsFileWrite_4KiB", "BM_write_4KiB", 1.1),
    # registry_bench: a large hive against a small one, each the pair's own peer.
    ("registry key by name, 100,000 vs 100 keys", "LookupByName/100000", "LookupByName/100",
     None),
    ("registry open key, 100,000 vs 100 keys", "LookupOnOpenKey/100000", "LookupOnOpenKey/100",
     None),
    ("OsRegUintGet vs the bare select", "OsRegUintGet", "BareValueSelect", None),
    ("OsRegUintSet vs the bare upsert", "OsRegUintSet", "BareValueUpsert", None),
]


UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def arguments():
    """The program, its own arguments, and the pairs to run in rounds (None: no rounds)."""
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program, rest = sys.argv[1], sys.argv[2:]
    rounds, pattern, passed = None, None, []
    while rest:
        word = rest.pop(0)
        if word == "--rounds" and rest:
            rounds = int(rest.pop(0))
        elif word == "--pairs" and rest:
            pattern = rest.pop(0)
        else:
            passed.append(word)
    if rounds is None:
        return program, passed, None
    chosen = [(ours, peer) for _, ours, peer, _ in PAIRS
              if pattern is None or re.search(pattern, ours) or re.search(pattern, peer)]
    chosen = [pair for pair in chosen if "/" not in pair[0] + pair[1]]
    passed += [f"--pair_rounds={rounds}", "--pairs=" + ",".join(f"{a}:{b}" for a, b in chosen)]
    return program, passed, chosen


def main():
    program, passed, chosen = arguments()
    run = subprocess.run([program, "--benchmark_format=json", *passed],
                         check=True, capture_output=True, text=True)
    # Each benchmark's runs by round or repetition: (wall, cpu) seconds per iteration.
    runs = {}
    for bench in json.loads(run.stdout)["benchmarks"]:
        if bench.get("run_type") == "aggregate":
            continue
        name = bench.get("run_name", bench["name"]).removesuffix("/manual_time")
        name = re.sub(r"/min_time:[0-9.]+$", "", name)
        index = bench.get("repetition_index", 0)
        if chosen is not None:
            name, _, index = name.rpartition("/round:")
            index = int(index)
        unit = UNIT[bench["time_unit"]]
        runs.setdefault(name, {})[index] = (bench["real_time"] * unit, bench["cpu_time"] * unit)
    failed = False
    for title, ours, peer, target in PAIRS:
        if chosen is not None and (ours, peer) not in chosen:
            continue
        if ours not in runs or peer not in runs:
            continue  # filtered out of this run
        both = sorted(set(runs[ours]) & set(runs[peer]))
        ratios = [runs[ours][i][0] / runs[peer][i][0] for i in both]
        ratio = statistics.median(ratios)
        wall = [statistics.median(runs[n][i][0] for i in both) for n in (ours, peer)]
        cpu = [statistics.median(runs[n][i][1] for i in both) for n in (ours, peer)]
        if target is None:
            verdict = ""
        else:
            verdict = f"  (target {target}x) " + ("ok" if ratio <= target else "MISSED")
            failed |= ratio > target
        print(f"{title:44} {wall[0]:10.4g} s {wall[1]:10.4g} s  {ratio:5.2f}x"
              f"  pairs {min(ratios):.2f}..{max(ratios):.2f}  cpu {cpu[0]:.4g} {cpu[1]:.4g} s"
              f"{verdict}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
