"""The Python module against the mcsim command on the bundled examples: the same fit, the same
simulation results, a NumPy model equal to its formula model, errors and Ctrl-C."""

import csv
import json
import os
import re
import signal
import subprocess

import numpy as np
import pytest

import mcsim

EXE = os.environ.get("MCSIM_EXE", "build/bin/mcsim")
SALES = "examples/data/sales.csv"
DEMAND = "examples/plans/demand_plan.xml"
PROFIT = """levels channel "online" "store"
revenue = unit_price * volume
margin = (revenue - unit_cost * volume) / revenue
online = channel == 0 ? 1 : 0
"""


def profit(x):
    revenue = x["unit_price"] * x["volume"]
    return {"revenue": revenue, "margin": (revenue - x["unit_cost"] * x["volume"]) / revenue,
            "online": (x["channel"] == 0).astype(float)}


def command(*args):
    subprocess.run([EXE, *args], check=True, capture_output=True)


def sales_arrays():
    """sales.csv as NumPy arrays: numbers (NaN when missing) or texts (None when missing)."""
    with open(SALES, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    columns = {}
    for name in rows[0]:
        cells = [r[name].strip() for r in rows]
        try:
            columns[name] = np.array([float(c) if c not in ("", "NA", ".") else np.nan
                                      for c in cells])
        except ValueError:
            columns[name] = np.array([c or None for c in cells], dtype=object)
    return columns


@pytest.fixture(scope="module")
def sales_fit():
    return mcsim.fit(sales_arrays())


def test_fit_of_arrays_is_the_commands_fit_of_the_file(sales_fit, tmp_path):
    command("fit", SALES, "--json", str(tmp_path / "fit.json"), "-o", str(tmp_path / "plan.xml"))
    expected = json.loads((tmp_path / "fit.json").read_text())
    got = sales_fit.to_dict()
    assert {k: v for k, v in got.items() if k != "data"} == \
        {k: v for k, v in expected.items() if k != "data"}
    stamp = re.compile(r'autofitTimeStamp="[^"]*"')
    assert stamp.sub("", sales_fit.plan.to_xml()) == \
        stamp.sub("", mcsim.Plan.read(str(tmp_path / "plan.xml")).to_xml())
    best = sales_fit.fields["unit_price"].candidates[0]
    assert best.family == "Normal" and best.parameters["mean"] == pytest.approx(24.928, abs=1e-3)
    assert sales_fit.correlation.shape == (5, 5)
    assert sales_fit.correlation_names[:2] == ["unit_price", "unit_cost"]


def test_simulate_gives_the_commands_document(tmp_path):
    out = tmp_path / "sim.json"
    command("simulate", DEMAND, "--cases", "6000", "--seed", "7", "--threads", "2",
            "--tornado-delta", "1", "--variance", "--json", str(out))
    results = mcsim.simulate(DEMAND, cases=6000, seed=7, threads=1, tornado_delta=1,
                             variance=True, keep_cases=True)
    got, expected = results.to_dict(), json.loads(out.read_text())
    for doc in (got, expected):
        del doc["settings"]["threads"], doc["settings"]["threads_requested"]
    assert got == expected
    assert results["revenue"].mean == expected["iterations"][0]["continuous_targets"][1]["mean"]
    assert results.cases["price"].shape == (6000,)
    assert set(np.unique(results.cases["region"])) <= {0.0, 1.0, 2.0}


def test_numpy_model_gives_the_formula_models_results(sales_fit):
    formula = mcsim.simulate(sales_fit.plan, PROFIT, cases=5000, seed=3, threads=2).to_dict()
    python = mcsim.simulate(sales_fit.plan, profit, cases=5000, seed=3, threads=2).to_dict()
    for doc in (formula, python):
        del doc["model"]
    assert python == formula


def test_plan_edits_are_checked_and_written(sales_fit, tmp_path):
    plan = sales_fit.plan.copy()
    plan.set_distribution("unit_price", "Normal", {"mean": 30.0, "stddev": 3.0})
    plan.set_correlation("unit_price", "volume", -0.25)
    plan.set_stop_mean("revenue", 1.0, unit="percent")
    plan.cases = 1234
    plan.write(str(tmp_path / "edited.xml"))
    again = mcsim.Plan.read(str(tmp_path / "edited.xml"))
    price = next(i for i in again.inputs if i["name"] == "unit_price")
    assert price["distributions"] == [{"family": "Normal",
                                       "parameters": {"mean": 30.0, "stddev": 3.0}}]
    names, matrix = again.correlations
    assert matrix[names.index("unit_price"), names.index("volume")] == -0.25
    assert again.cases == 1234 and again.stop_criteria[0]["target"] == "revenue"


@pytest.mark.parametrize("call, message", [
    (lambda f: mcsim.fit({"a": np.ones(3), "b": np.ones(4)}), "differ in length"),
    (lambda f: mcsim.fit("no/such.csv"), "no/such.csv"),
    (lambda f: mcsim.fit({"a": np.ones(3)}, test="xx"), "test"),
    (lambda f: mcsim.Plan.read(SALES), SALES),
    (lambda f: mcsim.simulate(f.plan, "revenue = price * 2"), "unknown name 'price'"),
    (lambda f: mcsim.simulate(f.plan, PROFIT, percentiles=[0]), "percentiles 0"),
    (lambda f: mcsim.simulate(f.plan, lambda x: {"y": x["nothing"]}, targets=["y"], cases=3000),
     "KeyError"),
    (lambda f: f.plan.set_distribution("unit_price", "Normal", {"mean": 1, "stddev": -1}),
     "unit_price"),
    (lambda f: f.plan.set_distribution("unit_price", "Gaussian", {}), "unknown family"),
    (lambda f: f.plan.set_correlation("unit_price", "region", 0.5), "region"),
])
def test_bad_input_raises_the_commands_message(sales_fit, call, message):
    with pytest.raises(mcsim.Error, match=re.escape(message)):
        call(sales_fit)


def test_interrupt_raises_with_the_partial_results(sales_fit):
    blocks = []

    def interrupted(x):
        blocks.append(len(x["unit_price"]))
        if blocks.count(4096) == 3:
            os.kill(os.getpid(), signal.SIGINT)
        return profit(x)

    with pytest.raises(KeyboardInterrupt) as caught:
        mcsim.simulate(sales_fit.plan, interrupted, cases=10_000_000, seed=1, threads=2)
    partial = caught.value.partial_results
    assert partial.status == "cancelled"
    assert 0 < partial.iterations[0].counts["simulated"] < 10_000_000


def test_readme_example_runs():
    with open("README.md", encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Python"):]
    code = section[section.index("```python") + len("```python"):]
    exec(compile(code[:code.index("```")], "README.md", "exec"), {})
