#!/usr/bin/python3
"""W-FIT-1 with NumPy/SciPy: the work `mcsim fit DATA.csv` does, end to end from the CSV file.

    wfit1_scipy.py DATA.csv OUT.json

Per column, as mcsim's fitting does it:
  * a text column is categorical: its category proportions;
  * a column of whole numbers with at most 20 distinct values is ordinal: Binomial (only when
    the variance is below the mean, n from the moments), negative binomial and Poisson by
    maximum likelihood, each tested by the chi-square statistic over the bins 0..max (the
    last bin holds the upper tail); the smallest statistic is the best;
  * any other column is continuous: every candidate whose support holds the data (LogNormal,
    Gamma and Weibull need x > 0, Exponential x >= 0, Beta 0 < x < 1) fitted by maximum
    likelihood with the location fixed as mcsim fixes it (0 for LogNormal, Gamma, Weibull and
    Exponential; 0 and scale 1 for Beta; the sample extremes, widened by 1e-9 of the range,
    for Triangular, whose mode alone is estimated), then the Anderson-Darling A^2 of each fit
    on the sorted column; the smallest A^2 is the best.
Written as a careful user writes it: the file read once with typed columns (floats parsed as
floats), the closed-form estimates where they exist (Normal, LogNormal, Exponential, Uniform),
Gamma's shape by Newton on ln k - psi(k) = ln mean - mean ln x, Weibull's shape by Newton on
the profile equation sum x^k ln x / sum x^k - 1/k = mean ln x, distribution functions from
scipy.special (ndtr, gammainc, betainc, expm1) on whole arrays; Triangular's mode as the
sample value of largest likelihood; Beta keeps scipy.stats' numerical fit with the location
and scale fixed.
The Pearson correlations of the numeric columns are computed as well.

Parameters are written in mcsim's parameterisation (Gamma's second parameter and the
Exponential's parameter are rates; LogNormal's a is exp(meanlog)). Prints one line with the
seconds spent; OUT.json holds the fits.
"""
import json
import sys
import time

import numpy as np
from scipy import optimize, special, stats

MAX_ORDINAL_VALUES = 20


def anderson_darling(u, weights):
    """A^2 of the fitted distribution function values u of the sorted sample.

    A^2 = -n + sum_i [ (2i-1)/n (ln(1-u_i) - ln u_i) - 2 ln(1-u_i) ], which equals the usual
    -n - (1/n) sum (2i-1)[ln u_i + ln(1-u_(n+1-i))]; `weights` holds (2i-1)/n. As in mcsim,
    over the values strictly inside the fitted support only (u in (0, 1)), n their number, so
    that a support ending at sample values neither adds infinite terms nor biases A^2 low.
    """
    ok = (u > 0.0) & (u < 1.0)
    if not ok.all():
        u = u[ok]
        weights = (2.0 * np.arange(1, u.size + 1) - 1.0) / u.size
    l1 = np.log1p(-u)
    return float(-u.size + np.dot(weights, l1 - np.log(u)) - 2.0 * l1.sum())


def gamma_shape(s):
    """Gamma's ML shape k from s = ln mean - mean ln x > 0: Newton on ln k - psi(k) = s from
    the approximation of Minka (2002), k0 = (3 - s + sqrt((s - 3)^2 + 24 s)) / (12 s)."""
    k = (3.0 - s + np.sqrt((s - 3.0) ** 2 + 24.0 * s)) / (12.0 * s)
    for _ in range(50):
        step = (np.log(k) - special.digamma(k) - s) / (1.0 / k - special.polygamma(1, k))
        k = max(k - step, 0.5 * k)
        if abs(step) <= 1e-12 * k:
            break
    return float(k)


def weibull_shape(lx):
    """Weibull's ML shape k from the logarithms of the sample: Newton on the profile equation
    g(k) = sum x^k ln x / sum x^k - 1/k - mean ln x = 0; x^k is scaled by max(x)^-k."""
    t = lx - lx.max()
    mean_lx = lx.mean()
    k = 1.2825 / lx.std()  # pi / sqrt(6) over the sd of ln x: the Gumbel moment estimate
    for _ in range(100):
        w = np.exp(k * t)
        s0, s1, s2 = w.sum(), np.dot(w, lx), np.dot(w * lx, lx)
        g = s1 / s0 - 1.0 / k - mean_lx
        dg = (s2 * s0 - s1 * s1) / (s0 * s0) + 1.0 / (k * k)
        step = g / dg
        k = max(k - step, 0.5 * k)
        if abs(step) <= 1e-12 * k:
            break
    return float(k)


def triangular_mode(y):
    """ML mode of the triangular distribution on (0, 1) for the sorted sample y: the
    likelihood is largest at a sample value (Oliver, 1972), so every y_j is tried at once,
    ln L(y_j) = sum_{i<j} ln(y_i / y_j) + sum_{i>j} ln((1 - y_i) / (1 - y_j)) + const."""
    n = y.size
    j = np.arange(n)
    left = np.concatenate(([0.0], np.cumsum(np.log(y))[:-1]))
    right = np.concatenate((np.cumsum(np.log1p(-y)[::-1])[::-1][1:], [0.0]))
    ll = left - j * np.log(y) + right - (n - 1 - j) * np.log1p(-y)
    return float(y[np.argmax(ll)])


def triangular_cdf(x, lo, mode, hi):
    left = (x - lo) ** 2 / ((hi - lo) * (mode - lo)) if mode > lo else np.zeros_like(x)
    right = 1.0 - (hi - x) ** 2 / ((hi - lo) * (hi - mode)) if hi > mode else np.ones_like(x)
    return np.where(x <= mode, left, right)


def fit_continuous(x):
    xs = np.sort(x)
    n = xs.size
    weights = (2.0 * np.arange(1, n + 1) - 1.0) / n
    lo, hi = xs[0], xs[-1]
    mean = xs.mean()
    fits = {}

    def add(name, params, u):
        fits[name] = {"params": params, "stat": anderson_darling(u, weights)}

    sd = xs.std()
    add("Normal", {"mean": mean, "stddev": sd}, special.ndtr((xs - mean) / sd))
    add("Uniform", {"min": lo, "max": hi}, (xs - lo) / (hi - lo))
    if hi > lo:
        # Endpoints at the sample extremes, widened by 1e-9 of the range so that no value
        # sits where the density is 0; the mode by maximum likelihood.
        d = 1e-9 * (hi - lo)
        loc_t, scale_t = lo - d, hi - lo + 2 * d
        mode = loc_t + triangular_mode((xs - loc_t) / scale_t) * scale_t
        add("Triangular", {"min": lo, "max": hi, "mode": mode},
            triangular_cdf(xs, loc_t, mode, loc_t + scale_t))
    if lo > 0.0:
        lx = np.log(xs)
        mean_lx = lx.mean()
        s = lx.std()
        add("Lognormal", {"a": np.exp(mean_lx), "b": s}, special.ndtr((lx - mean_lx) / s))
        k = gamma_shape(np.log(mean) - mean_lx)
        add("Gamma", {"shape": k, "scale": k / mean}, special.gammainc(k, xs * (k / mean)))
        kw = weibull_shape(lx)
        scale_w = np.exp(lx.max()) * np.mean(np.exp(kw * (lx - lx.max()))) ** (1.0 / kw)
        add("Weibull", {"a": scale_w, "b": kw, "c": 0.0}, -np.expm1(-(xs / scale_w) ** kw))
    if lo >= 0.0:
        add("Exponential", {"scale": 1.0 / mean}, -np.expm1(-xs / mean))
    if lo > 0.0 and hi < 1.0:
        a_b, b_b, _, _ = stats.beta.fit(xs, floc=0, fscale=1)
        add("Beta", {"shape1": a_b, "shape2": b_b}, special.betainc(a_b, b_b, xs))
    return {name: {"params": {k: float(v) for k, v in f["params"].items()}, "stat": f["stat"]}
            for name, f in fits.items()}


def chi_square(counts, pmf):
    """Chi-square over the bins 0..K-1 of the observed counts; the last bin takes the tail."""
    k = counts.size
    p = pmf(np.arange(k))
    p[-1] = 1.0 - p[:-1].sum()
    w = counts.sum()
    e = p * w
    ok = p > 0
    return float(np.sum((counts[ok] - e[ok]) ** 2 / e[ok]))


def fit_ordinal(x):
    counts = np.bincount(x.astype(np.int64)).astype(float)
    values = np.arange(counts.size, dtype=float)
    m = x.mean()
    v = x.var(ddof=1)
    fits = {}
    lam = m  # Poisson ML
    fits["Poisson"] = {"params": {"mean": lam},
                       "stat": chi_square(counts, lambda k: stats.poisson.pmf(k, lam))}

    # Negative binomial (failures before the r-th success) by ML over the value counts,
    # on (ln r, logit p) from the moment estimates; scipy.stats has no fit for discrete
    # families other than the generic global search of scipy.stats.fit.
    def nll(theta):
        r = np.exp(theta[0])
        p = 1.0 / (1.0 + np.exp(-theta[1]))
        return -np.sum(counts * stats.nbinom.logpmf(values, r, p))

    r0 = m * m / (v - m) if v > m else 1.0
    p0 = r0 / (r0 + m)
    res = optimize.minimize(nll, [np.log(r0), np.log(p0 / (1 - p0))], method="L-BFGS-B",
                            bounds=[(np.log(1e-3), np.log(1e7)), (-30, 30)])
    r = float(np.exp(res.x[0]))
    p = float(1.0 / (1.0 + np.exp(-res.x[1])))
    fits["Negbinomial"] = {"params": {"thresh": r, "prob": p},
                           "stat": chi_square(counts, lambda k: stats.nbinom.pmf(k, r, p))}
    if v < m:
        n = max(1.0, np.floor(m / (1.0 - v / m) + 0.5))
        if n > 1 and counts.size <= n + 1:
            q = m / n  # ML of the probability for a known n
            fits["Binomial"] = {"params": {"n": n, "prob": q},
                                "stat": chi_square(counts, lambda k: stats.binom.pmf(k, n, q))}
    return fits


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: wfit1_scipy.py DATA.csv OUT.json")
    start = time.perf_counter()
    with open(sys.argv[1], encoding="utf-8") as f:
        header = f.readline().strip().split(",")
        first = f.readline().strip().split(",")

    def is_number(text):
        try:
            float(text)
            return True
        except ValueError:
            return False

    # One pass over the file into typed columns: floats where the first row holds numbers.
    kinds = [float if is_number(v) else "U64" for v in first]
    table = np.loadtxt(sys.argv[1], delimiter=",", skiprows=1,
                       dtype=[(f"c{j}", kind) for j, kind in enumerate(kinds)])
    result = {"tool": "scipy " + __import__("scipy").__version__, "fields": {}}
    numeric = []
    for j, name in enumerate(header):
        column = table[f"c{j}"]
        if kinds[j] is not float:
            cats, counts = np.unique(column, return_counts=True)
            result["fields"][name] = {
                "level": "categorical", "best": "Categorical",
                "candidates": {"Categorical": {"params": dict(
                    zip(cats.tolist(), (counts / counts.sum()).tolist())), "stat": None}}}
            continue
        x = np.ascontiguousarray(column)
        numeric.append(x)
        whole = np.all(x == np.round(x)) and x.min() >= 0
        if whole and np.unique(x).size <= MAX_ORDINAL_VALUES:
            level, fits = "ordinal", fit_ordinal(x)
        else:
            level, fits = "continuous", fit_continuous(x)
        best = min(fits, key=lambda d: fits[d]["stat"])
        result["fields"][name] = {"level": level, "best": best, "candidates": fits}
    result["correlations"] = np.corrcoef(np.vstack(numeric)).tolist()
    result["seconds"] = time.perf_counter() - start
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(result, f, indent=1)
    print(f"scipy fit: {result['seconds']:.3f} s")


if __name__ == "__main__":
    main()
