"""mcsim.simulate: a plan simulated with a formula model or a Python function, the results as
`mcsim simulate --json` gives them, read into NumPy arrays and plain numbers."""

import json
import os
from dataclasses import dataclass
from typing import Any, Dict, List, Optional

import numpy as np

from ._mcsim import Error, Plan
from ._mcsim import simulate as _simulate


def _array(values):
    """A float array; null (a value the cases cannot give) becomes NaN."""
    return np.array([np.nan if v is None else v for v in values], dtype=float)


@dataclass
class ContinuousTarget:
    """A continuous target's statistics in one iteration."""
    name: str
    mean: float
    std_dev: float
    ci: tuple
    min: float
    max: float
    percent: np.ndarray
    percentiles: np.ndarray
    percentile_ci_lower: np.ndarray
    percentile_ci_upper: np.ndarray
    percentile_method: str
    histogram: Dict[str, np.ndarray]
    sensitivity: Dict[str, Any]

    @classmethod
    def from_json(cls, t):
        p = t["percentiles"]
        bins = t["histogram"]["bins"]
        hist = {k: _array([b[k] for b in bins]) for k in ("lower", "upper", "count", "mean")}
        hist["bin_width"] = t["histogram"]["bin_width"]
        return cls(t["name"], t["mean"], t["std_dev"], (t["ci"]["lower"], t["ci"]["upper"]),
                   t["min"], t["max"], _array([x["percent"] for x in p]),
                   _array([x["value"] for x in p]), _array([x["ci_lower"] for x in p]),
                   _array([x["ci_upper"] for x in p]), t["percentile_method"], hist,
                   _sensitivity(t["sensitivity"]))


@dataclass
class CategoricalTarget:
    """A categorical target's category counts and shares in one iteration."""
    name: str
    labels: List[str]
    counts: np.ndarray
    shares: np.ndarray
    sensitivity: Dict[str, Any]

    @classmethod
    def from_json(cls, t):
        cats = t["categories"]
        return cls(t["name"], [c["label"] for c in cats], _array([c["count"] for c in cats]),
                   _array([c["share"] for c in cats]), _sensitivity(t["sensitivity"]))


def _sensitivity(entries):
    """{"input": names, measure: array per input} of the sensitivity entries."""
    out = {"input": [e["input"] for e in entries]}
    keys = [k for k in (entries[0] if entries else {}) if k != "input"]
    for k in keys:
        out[k] = _array([e[k] for e in entries])
    return out


@dataclass
class Iteration:
    """One sensitivity iteration: counts, targets, input correlations."""
    index: int
    varying_input: Optional[str]
    counts: Dict[str, int]
    stopped_by_criterion: Optional[bool]
    targets: Dict[str, Any]
    input_correlations: List[Dict[str, Any]]
    contingency_table: Optional[Dict[str, Any]]

    @classmethod
    def from_json(cls, it):
        targets = {t["name"]: ContinuousTarget.from_json(t) for t in it["continuous_targets"]}
        targets.update({t["name"]: CategoricalTarget.from_json(t)
                        for t in it["categorical_targets"]})
        return cls(it["index"], it["varying_input"], it["counts"], it["stopped_by_criterion"],
                   targets, it["input_correlations"], it["contingency_table"])


class Results:
    """The results of a run: `iterations` (one per sensitivity iteration), `results[name]`
    for a target of the first iteration, `cases` (with keep_cases: name to array, inputs as
    category codes, and `iteration`), `status` ("completed" or "cancelled"), `warnings`,
    `model_errors`, and `to_dict()`, the document of `mcsim simulate --json`."""

    def __init__(self, doc, cases=None):
        self._doc = doc
        self.settings = doc["settings"]
        self.status = doc["status"]
        self.iterations = [Iteration.from_json(it) for it in doc["iterations"]]
        self.warnings = doc["warnings"]
        self.model_errors = doc["model_errors"]
        self.cases = None
        if cases is not None:
            self.cases = {n: cases["inputs"][:, i] for i, n in enumerate(cases["input_names"])}
            self.cases.update({n: cases["targets"][:, i]
                               for i, n in enumerate(cases["target_names"])})
            self.cases["iteration"] = cases["iterations"]

    def __getitem__(self, target):
        return self.iterations[0].targets[target]

    @property
    def targets(self):
        return list(self.iterations[0].targets) if self.iterations else []

    def to_dict(self):
        return json.loads(json.dumps(self._doc))

    def __repr__(self):
        counts = self.iterations[0].counts if self.iterations else {}
        return f"Results({self.status}, {counts.get('valid', 0)} valid cases, {self.targets})"


def _probe_targets(plan, model):
    """The target names a Python model returns, from one call on a block of one case."""
    block = {}
    for field in plan.inputs:
        block[field["name"]] = np.ones(1)
    for name, values in plan.fixed_inputs.items():
        x = values[0] if values else np.nan
        block[name] = np.array([x if isinstance(x, float) else np.nan])
    with np.errstate(all="ignore"):
        out = model(block)
    if not hasattr(out, "keys"):
        raise Error("model: a Python model returns a dict of target arrays")
    return [str(k) for k in out.keys()]


def simulate(plan, model=None, cases=None, seed=None, threads=None, ci=0.95,
             percentiles=(5, 25, 50, 75, 95), tornado_delta=None, variance=False,
             keep_cases=False, targets=None):
    """Simulates `plan` (a Plan or a plan file) with `model`: a formula model's file or text,
    a Python callable, or None for the plan's model file.

    A callable receives a dict of float arrays, one per input (a categorical input as its
    category code; the labels are in plan.inputs), and returns a dict of target arrays of the
    same length; `targets` names them (default: the plan's targets, or those of one trial call).

    cases: per iteration (default the plan's); seed: 0 to 2**32 - 1 (default the command's);
    threads: workers (default one per processor; the results do not depend on it); ci: level
    of the intervals; tornado_delta: in standard deviations; variance: contributions to
    variance; keep_cases: keep every simulated case in Results.cases.

    Ctrl-C stops the run and raises KeyboardInterrupt with the results of the cases merged
    so far as its `partial_results`.
    """
    if not isinstance(plan, Plan):
        plan = Plan.read(os.fspath(plan))
    path, text, function, names = "", "", None, []
    if callable(model):
        function = model
        names = list(targets or [t["name"] for t in plan.targets] or _probe_targets(plan, model))
    elif isinstance(model, (str, os.PathLike)):
        model = os.fspath(model)
        if os.path.isfile(model):
            path = model
        elif "=" in model:
            text = model
        else:
            raise Error(f"{model}: no such model file (a model text holds 'target = expression')")
    elif model is not None:
        raise Error("model: expected a formula model's file or text, or a Python function")
    out = _simulate(plan, path, text, function, names, int(cases or 0),
                    -1 if seed is None else int(seed), int(threads or 0), float(ci),
                    float(tornado_delta or 0.0), bool(variance), [float(p) for p in percentiles],
                    bool(keep_cases))
    results = None if out["json"] is None else Results(json.loads(out["json"]), out.get("cases"))
    if out["cancelled"]:
        interrupt = KeyboardInterrupt("the simulation was interrupted")
        interrupt.partial_results = results
        raise interrupt
    return results
