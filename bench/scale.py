#!/usr/bin/env python3
"""How a simulation run scales: W-SIM-1 through `mcsim simulate` on 1 and 2 threads, on two
processes of an mpirun job, and with the thread-order streams (--legacy-streams); beside them
the machine's floor: one thread pinned to each core, and two independent runs of half the
cases side by side, one pinned to each core.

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
    """Wall and CPU time of one command, or of several started together (a list of commands):
    the wall time until the last one ends, the CPU time of them all."""
    commands = command if isinstance(command[0], list) else [command]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    running = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
               for c in commands]
    for process in running:
        if process.wait() != 0:
            raise subprocess.CalledProcessError(process.returncode, process.args)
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
        # The machine's own limit: each core's speed alone, and two independent runs of half
        # the cases side by side, one on each core, so that nothing is shared but the machine.
        cores = sorted(os.sched_getaffinity(0))[:2]
        if len(cores) == 2:
            half = [mcsim, "simulate", plan, "--cases", str(int(cases) // 2), "--seed", "1",
                    "--threads", "1"]
            for core in cores:
                contenders["1 thread on core %d" % core] = (
                    ["taskset", "-c", str(core)] + run + ["--threads", "1"])
            contenders["halves side by side, one per core"] = [
                ["taskset", "-c", str(core)] + half for core in cores]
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
    if "halves side by side, one per core" in medians:
        halves = medians["halves side by side, one per core"]
        print("the machine's floor: two half runs side by side are %.2f times as fast as one "
              "thread (wall), for %.3f times its CPU time" % (one[0] / halves[0],
                                                               halves[1] / one[1]))


if __name__ == "__main__":
    main()
