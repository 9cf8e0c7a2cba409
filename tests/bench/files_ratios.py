#!/usr/bin/env python3
"""Runs files_bench and prints each library call's time against its peer's, with the target.

    tests/bench/files_ratios.py build/default/bin/files_bench [--benchmark_repetitions=5]

Other engineers' builds share the machine, so repetitions (the median counts) steady the
figures.
"""
import json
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
    ("OsFindFiles over 100,000 files vs find", "BM_OsFindFiles_Tree100k", "BM_find_Tree100k", 2.0),
    ("OsFindAll of 100,000 vs 50,000 entries", "BM_OsFindAll/100000", "BM_OsFindAll/50000", 2.3),
    ("OsFileRead of 4 KiB vs read", "BM_OsFileRead_4KiB", "BM_read_4KiB", 1.05),
    ("OsFileWrite of 4 KiB vs write", "BM_OsFileWrite_4KiB", "BM_write_4KiB", 1.1),
]


UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    run = subprocess.run([sys.argv[1], "--benchmark_format=json", *sys.argv[2:]],
                         check=True, capture_output=True, text=True)
    # With repetitions, the median of each benchmark; otherwise its single run.
    times, medians = {}, {}
    for bench in json.loads(run.stdout)["benchmarks"]:
        name = bench.get("run_name", bench["name"]).removesuffix("/manual_time")
        seconds = bench["real_time"] * UNIT[bench["time_unit"]]
        if bench.get("run_type") == "aggregate":
            if bench.get("aggregate_name") == "median":
                medians[name] = seconds
        else:
            times[name] = seconds
    times.update(medians)
    failed = False
    for title, ours, peer, target in PAIRS:
        if ours not in times or peer not in times:
            continue  # filtered out of this run
        ratio = times[ours] / times[peer]
        verdict = "ok" if ratio <= target else "MISSED"
        failed |= ratio > target
        print(f"{title:42} {times[ours]:10.4g} s {times[peer]:10.4g} s  {ratio:5.2f}x"
              f"  (target {target}x) {verdict}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
