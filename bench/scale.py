#!/usr/bin/env python3
"""How a simulation run scales: W-SIM-1 through `mcsim simulate` on 1 and 2 threads, on two
processes of an mpirun job, and with the thread-order streams (--legacy-streams).

    python3 bench/scale.py BUILD_DIR [ROUNDS] [CASES]

Every round runs each contender once, in an order rotated from round to round, so that a
change of the machine's load falls on all of them alike. Wall time and CPU time (user + system
of the process and its children, mpirun's included) per run; medians and ranges over the
rounds, and the load average before and after. Needs BUILD_DIR/bin/mcsim and gen_wsim1.
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def timed(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    cases = sys.argv[3] if len(sys.argv) > 3 else "4000000"
    mcsim = os.path.join(build, "bin", "mcsim")
    with tempfile.TemporaryDirectory() as folder:
        plan = os.path.join(folder, "wsim1.xml")
        subprocess.run([os.path.join(build, "bin", "gen_wsim1"), plan], check=True,
                       stdout=subprocess.DEVNULL)
        run = [mcsim, "simulate", plan, "--cases", cases, "--seed", "1"]
        mpirun = ["mpirun", "--oversubscribe", "--allow-run-as-root", "-np", "2"]
        contenders = {
            "blocks, 1 thread": run + ["--threads", "1"],
            "blocks, 2 threads": run + ["--threads", "2"],
            "mpirun -np 2, 1 thread each": mpirun + run + ["--threads", "1"],
            "thread-order streams, 1 thread": run + ["--threads", "1", "--legacy-streams"],
        }
        names = list(contenders)
        times = {name: [] for name in names}
        load_before = os.getloadavg()[0]
        for r in range(rounds):
            for name in names[r % len(names):] + names[:r % len(names)]:
                times[name].append(timed(contenders[name]))
        load_after = os.getloadavg()[0]
    print("W-SIM-1, %s cases, %d rounds; load average %.2f before, %.2f after"
          % (cases, rounds, load_before, load_after))
    print("| contender | wall s, median (range) | CPU s, median (range) |")
    print("|---|---:|---:|")
    medians = {}
    for name in names:
        walls = [w for w, _ in times[name]]
        cpus = [c for _, c in times[name]]
        medians[name] = (statistics.median(walls), statistics.median(cpus))
        print("| %s | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f) |"
              % (name, medians[name][0], min(walls), max(walls), medians[name][1], min(cpus),
                 max(cpus)))
    one, two = medians["blocks, 1 thread"], medians["blocks, 2 threads"]
    mpi, legacy = medians["mpirun -np 2, 1 thread each"], medians["thread-order streams, 1 thread"]
    print("speed-up of 2 threads (wall): %.2f; their CPU time against 1 thread: %.3f"
          % (one[0] / two[0], two[1] / one[1]))
    print("speed-up of 2 processes (wall): %.2f; their CPU time against 1 thread: %.3f"
          % (one[0] / mpi[0], mpi[1] / one[1]))
    print("block streams against thread-order streams, 1 thread (CPU): %+.1f%%"
          % (100.0 * (one[1] / legacy[1] - 1.0)))


if __name__ == "__main__":
    main()
