"""W-SIM-1 from Python: a NumPy function of the block's arrays against the formula model,
1,000,000 cases on one thread, rounds alternating the two; CPU time of this process.

    build/bin/gen_wsim1 /tmp/wsim1.xml /tmp/wsim1.model
    PYTHONPATH=build/python python3 bench/python_wsim1.py /tmp/wsim1.xml /tmp/wsim1.model 7
"""

import os
import resource
import statistics
import sys

import numpy as np

import mcsim


def wsim1(x):
    region = x["region"]
    return {"target": 2 * x["normal"] + 3 * x["lognormal"] - 1.5 * x["triangular"]
            + 10 * x["uniform"] + 0.7 * x["gamma"] + 20 * x["beta"]
            + np.where(region == 1, 5.0, np.where(region == 2, -3.0, 0.0))}


def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def main(plan_path, model_path, rounds):
    plan = mcsim.Plan.read(plan_path)
    times = {"numpy function": [], "formula model": []}
    loads = []
    for _ in range(rounds):
        for kind, model in (("numpy function", wsim1), ("formula model", model_path)):
            start = cpu()
            mcsim.simulate(plan, model, cases=1_000_000, seed=1, threads=1)
            times[kind].append(cpu() - start)
            loads.append(os.getloadavg()[0])
    for kind, t in times.items():
        med = statistics.median(t)
        print(f"{kind}: median {med:.3f} s CPU ({1 / med:.2f} M cases/s), "
              f"{min(t):.3f} to {max(t):.3f}")
    print(f"load average {min(loads):.1f} to {max(loads):.1f}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 7)
