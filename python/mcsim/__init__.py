"""mcsim from Python: fit distributions to the columns of a dataset, simulate a plan with a
formula model or a Python function, and get the results as NumPy arrays and plain numbers.

    import mcsim
    fitted = mcsim.fit({"price": prices, "volume": volumes})
    results = mcsim.simulate(fitted.plan, "revenue = price * volume", cases=100_000, seed=1)
    results["revenue"].mean, results["revenue"].percentiles

The fitting is `mcsim fit` and the simulation `mcsim simulate`: the same numbers, documents
and messages (errors raise mcsim.Error, a ValueError, with the command's text).
"""

from ._mcsim import Error, Plan
from ._fit import FitResult, Candidate, FieldFit, fit
from ._simulate import Results, ContinuousTarget, CategoricalTarget, Iteration, simulate

__all__ = [
    "Error", "Plan", "fit", "FitResult", "FieldFit", "Candidate",
    "simulate", "Results", "Iteration", "ContinuousTarget", "CategoricalTarget",
]
