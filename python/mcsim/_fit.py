"""mcsim.fit: the data go to a CSV file that `mcsim fit` reads, as it reads any other; its JSON
document and plan come back as FitResult and Plan."""

import csv
import json
import math
import os
import tempfile
import warnings
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional

import numpy as np

from ._mcsim import Error, Plan, run_fit

_LEVELS = ("continuous", "ordinal", "categorical")
_TESTS = ("ad", "ks", "both")


@dataclass
class Candidate:
    """One fitted family of a field, as `mcsim fit --json` gives it."""
    family: str
    rank: Optional[int]
    dropped: bool
    dropped_reason: Optional[str]
    parameters: Dict[str, float]
    std_errors: Dict[str, Optional[float]]
    std_error_reason: Optional[str]
    statistics: Dict[str, Any]
    log_likelihood: Optional[float]
    aic: Optional[float]
    bic: Optional[float]
    aicc: Optional[float]
    log_likelihood_reason: Optional[str]

    @classmethod
    def from_json(cls, c):
        params = c.get("parameters") or []
        return cls(c["family"], c.get("rank"), c.get("dropped", False), c.get("dropped_reason"),
                   {p["name"]: p["value"] for p in params},
                   {p["name"]: p.get("std_error") for p in params},
                   c.get("std_error_reason"), c.get("statistics") or {},
                   c.get("log_likelihood"), c.get("aic"), c.get("bic"), c.get("aicc"),
                   c.get("log_likelihood_reason"))


@dataclass
class FieldFit:
    """A fitted field: its level, the best fit the plan takes, the candidates by rank."""
    name: str
    level: str
    best: Dict[str, Any]
    candidates: List[Candidate] = field(default_factory=list)
    observed: Optional[Dict[str, Any]] = None


class FitResult:
    """The fitting's results: `fields` (name to FieldFit), `correlation` with its
    `correlation_names`, `plan` (a Plan of the fitted fields), `report` (the command's text)
    and `to_dict()` (its JSON document)."""

    def __init__(self, doc, plan, report):
        self._doc = doc
        self.plan = plan
        self.report = report
        self.fields = {}
        for f in doc["fields"]:
            self.fields[f["name"]] = FieldFit(
                f["name"], f["level"], f.get("best") or {},
                [Candidate.from_json(c) for c in f.get("candidates") or []], f.get("observed"))
        self.correlation_names = [f["name"] for f in doc["fields"]
                                  if f["level"] != "categorical"]
        corr = doc.get("correlations")
        self.correlation = np.array(corr if corr else np.zeros((0, 0)), dtype=float)
        self.warnings = doc.get("warnings", [])

    def to_dict(self):
        return json.loads(json.dumps(self._doc))

    def __repr__(self):
        best = ", ".join(f"{n}: {f.best.get('family')}" for n, f in self.fields.items())
        return f"FitResult({best})"


def _columns(data):
    """name -> 1-D array of the mapping or data frame `data`."""
    if hasattr(data, "columns") and hasattr(data, "__getitem__") and not isinstance(data, dict):
        data = {str(c): np.asarray(data[c]) for c in data.columns}
    if not hasattr(data, "items"):
        raise Error("data: expected a mapping of names to arrays, a data frame or a CSV path")
    columns = {}
    for name, values in data.items():
        array = np.asarray(values)
        if array.ndim != 1:
            raise Error(f"data: column '{name}' is not one-dimensional (shape {array.shape})")
        columns[str(name)] = array
    if not columns:
        raise Error("data: no columns")
    lengths = {len(a) for a in columns.values()}
    if len(lengths) != 1:
        sizes = ", ".join(f"{n} {len(a)}" for n, a in columns.items())
        raise Error(f"data: the columns differ in length ({sizes})")
    return columns


def _cell(x):
    """One CSV cell: numbers in their shortest exact form, missing values empty."""
    if x is None:
        return ""
    if isinstance(x, (float, np.floating)):
        return "" if math.isnan(x) or math.isinf(x) else repr(float(x))
    if isinstance(x, (bool, np.bool_)):
        return str(int(x))
    if isinstance(x, (int, np.integer)):
        return str(int(x))
    return str(x)


def _write_csv(columns, path):
    names = list(columns)
    lists = [columns[n].tolist() for n in names]
    with open(path, "w", newline="", encoding="utf-8") as out:
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(names)
        for row in zip(*lists):
            writer.writerow([_cell(x) for x in row])


def _families(families, what):
    if families is None:
        return []
    if isinstance(families, str):
        families = [families]
    if isinstance(families, dict):
        return [f"{name}={','.join([fams] if isinstance(fams, str) else fams)}"
                for name, fams in families.items()]
    return [",".join(families)]


def _raise_command_error(status, err, csv_path, label):
    lines = [line[len("mcsim: "):] if line.startswith("mcsim: ") else line
             for line in err.strip().splitlines()]
    message = "\n".join(line for line in lines if not line.startswith("note: "))
    message = message.replace(csv_path, label)
    if status == 130:
        raise KeyboardInterrupt(message)
    raise Error(message or f"the fitting failed (status {status})")


def fit(data, levels=None, factors=None, test="ad", families=None, exclude=None, weights=None,
        threads=None, crosstabs=False):
    """Fits distributions to the columns of `data`: a mapping of names to NumPy arrays
    (numbers, or strings for categorical fields; NaN or None for a missing value), a pandas
    data frame, or the path of a CSV file.

    levels: {name: "continuous" | "ordinal" | "categorical"}; factors: names fitted as
    categorical; test: "ad", "ks" or "both"; families: a list of family names for every
    field, or {name: [families]}; exclude: the same, left out; weights: the name of a
    frequency-weight column, or an array of weights; threads: worker threads (None, 0: one
    per processor); crosstabs: fit the contingency table of the categorical fields.
    """
    levels = dict(levels or {})
    for name, level in levels.items():
        if level not in _LEVELS:
            raise Error(f"levels: '{name}': {level!r} is not one of {', '.join(_LEVELS)}")
    if test not in _TESTS:
        raise Error(f"test: {test!r} is not one of {', '.join(_TESTS)}")
    threads = 0 if threads is None else int(threads)
    with tempfile.TemporaryDirectory(prefix="mcsim-fit-") as tmp:
        weight_name = weights if isinstance(weights, str) else ""
        if isinstance(data, (str, os.PathLike)):
            if weights is not None and not isinstance(weights, str):
                raise Error("weights: with a CSV file, name its weight column")
            csv_path, label, delimiter = os.fspath(data), os.fspath(data), ""
        else:
            columns = _columns(data)
            if weights is not None and not isinstance(weights, str):
                weight_name = "weight"
                while weight_name in columns:
                    weight_name = "_" + weight_name
                columns[weight_name] = np.asarray(weights, dtype=float)
                _columns(columns)
            csv_path, label, delimiter = os.path.join(tmp, "data.csv"), "data", ","
            _write_csv(columns, csv_path)
        json_path, plan_path = os.path.join(tmp, "fit.json"), os.path.join(tmp, "plan.xml")
        status, report, err = run_fit(
            csv_path, list(factors or []), [f"{n}={lv}" for n, lv in levels.items()], test,
            _families(families, "families"), _families(exclude, "exclude"), weight_name,
            threads, bool(crosstabs), json_path, plan_path, delimiter)
        if status != 0:
            _raise_command_error(status, err, csv_path, label)
        for line in err.splitlines():
            if line.startswith("mcsim: note: "):
                warnings.warn(line[len("mcsim: note: "):].replace(csv_path, label))
        with open(json_path, encoding="utf-8") as f:
            doc = json.load(f)
        doc["data"] = label
        plan = Plan.read(plan_path)
        plan.path = ""
    return FitResult(doc, plan, report.replace(csv_path, label))
