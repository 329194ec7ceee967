#!/usr/bin/env python3
"""Runs shared by the processes of an mpirun job give the results of one process.

Usage: check_mpi_runs.py MCSIM EXAMPLES_DIR MPIEXEC

For a plan with a categorical target and both sensitivity measures, one with a stop criterion
and one with three sensitivity iterations, the case file and the JSON results (apart from
"settings") of 2 and 3 processes must equal those of one process, byte for byte. A job whose
process dies must fail, not hang or leave a file behind."""
import json
import os
import subprocess
import sys
import tempfile

MCSIM, EXAMPLES, MPIEXEC = sys.argv[1:4]
LAUNCH = [MPIEXEC, "--oversubscribe", "--allow-run-as-root"]
PLANS = os.path.join(EXAMPLES, "plans")
RUNS = [
    (os.path.join(PLANS, "demand_plan.xml"),
     ["--cases", "30000", "--tornado-delta", "1", "--variance"]),
    # Its stop criterion ends the run early.
    (os.path.join(PLANS, "profit_plan.xml"), ["--cases", "200000"]),
]


def three_iterations(out_dir):
    """The profit plan with three values of its fixed input: three sensitivity iterations."""
    with open(os.path.join(PLANS, "profit_plan.xml")) as f:
        text = f.read()
    one = 'numberOfValues="1" outputFormat="F4.2" valueType="double"><Value value="0.05"/>'
    three = ('numberOfValues="3" outputFormat="F4.2" valueType="double"><Value value="0.05"/>'
             '<Value value="0.1"/><Value value="0.2"/>')
    if one not in text:
        sys.exit("profit_plan.xml changed: update three_iterations()")
    path = os.path.join(out_dir, "iterations.xml")
    with open(path, "w") as f:
        f.write(text.replace(one, three))
    model = os.path.join(EXAMPLES, "models", "order_profit.model")
    return path, ["--cases", "20000", "--model", model]


def simulate(prefix, plan, options, out_dir, name):
    json_path = os.path.join(out_dir, name + ".json")
    cases_path = os.path.join(out_dir, name + ".csv")
    command = prefix + [MCSIM, "simulate", plan, "--seed",
                        "11", "--json", json_path, "--cases-out", cases_path] + options
    done = subprocess.run(command, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        sys.exit("%s failed (%d):\n%s" % (" ".join(command), done.returncode, done.stderr))
    with open(json_path) as f:
        results = json.load(f)
    with open(cases_path, "rb") as f:
        cases = f.read()
    return results, cases


def main():
    failures = []
    with tempfile.TemporaryDirectory() as out_dir:
        for plan, options in RUNS + [three_iterations(out_dir)]:
            alone, alone_cases = simulate([], plan, options + ["--threads", "2"], out_dir, "one")
            alone.pop("settings")
            for processes, threads in ((2, 2), (3, 1)):
                shared, cases = simulate(LAUNCH + ["-np", str(processes)], plan,
                                         options + ["--threads", str(threads)], out_dir, "job")
                if shared["settings"]["processes"] != processes:
                    failures.append("%s: %d processes reported as %s" %
                                    (plan, processes, shared["settings"]["processes"]))
                shared.pop("settings")
                if shared != alone or cases != alone_cases:
                    failures.append("%s: %d processes differ from one" % (plan, processes))

        # A process that dies before it joins the job: mpirun must fail and no file be left.
        json_path = os.path.join(out_dir, "dead.json")
        script = ('if [ "$OMPI_COMM_WORLD_RANK" = 1 ]; then kill -9 $$; fi; exec "$0" "$@"')
        command = LAUNCH + ["-np", "2", "sh", "-c", script, MCSIM, "simulate",
                            os.path.join(PLANS, "demand_plan.xml"), "--cases",
                            "50000", "--json", json_path]
        done = subprocess.run(command, capture_output=True, text=True, timeout=300)
        if done.returncode == 0 or os.path.exists(json_path):
            failures.append("a job whose process died ended with %d, file left: %s" %
                            (done.returncode, os.path.exists(json_path)))
    if failures:
        sys.exit("\n".join(failures))
    print("mpi runs: identical to one process; a dead process fails the job")


if __name__ == "__main__":
    main()
