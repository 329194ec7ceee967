"""Parts shared by the reference generators of this folder: the distribution type codes, the
data sets shipped by python3-statsmodels, and maximum-likelihood estimates at the working
precision of mpmath (set by each generator).

Every estimate solves the weighted likelihood equations with mpmath.findroot: Beta both score
equations jointly, Gamma, Weibull and NegBin the profile equation of the shape, then the
closed form of the other parameter. Gamma and Weibull also return F'(root) of the profile
equation, so that a test can bound the error that a stop at |F| <= 1e-6 allows.
"""
import csv
import os

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
DATASETS = "/usr/lib/python3/dist-packages/statsmodels/datasets"
# DistType values of the fitting.
(BINOMIAL, NEGBIN, CATEGORICAL, LOGNORMAL, NORMAL, POISSON, TRIANGULAR, UNIFORM, WEIBULL, GAMMA,
 BETA, EXPONENTIAL) = range(12)


def dataset(name, delimiter=","):
    """The rows of statsmodels/datasets/NAME/NAME.csv as dicts of text (quotes stripped)."""
    with open(os.path.join(DATASETS, name, name + ".csv"), newline="") as f:
        rows = csv.DictReader(f, delimiter=delimiter)
        rows.fieldnames = [n.strip("'") for n in rows.fieldnames]
        return list(rows)


def column(name, field, delimiter=","):
    return [float(row[field]) for row in dataset(name, delimiter)]


def wmean(f, x, w):
    """Σ w·f(x) / Σ w in mpmath."""
    return mp.fsum(mp.mpf(wi) * f(mp.mpf(v)) for v, wi in zip(x, w)) / mp.fsum(w)


def moments(x, w):
    """Weighted mean and variance (divisor W - 1), the start of the searches."""
    m = wmean(lambda v: v, x, w)
    return m, wmean(lambda v: (v - m) ** 2, x, w) * mp.fsum(w) / (mp.fsum(w) - 1)


def beta_mle(x, w):
    s1, s2 = wmean(mp.log, x, w), wmean(lambda v: mp.log(1 - v), x, w)
    m, v = moments(x, w)
    t = m * (1 - m) / v - 1
    f = [lambda a, b: mp.digamma(a) - mp.digamma(a + b) - s1,
         lambda a, b: mp.digamma(b) - mp.digamma(a + b) - s2]
    return list(mp.findroot(f, (m * t, (1 - m) * t)))


def gamma_mle(x, w):
    """Shape, rate and F'(shape) of F(a) = ln(a/mean) - psi(a) + mean of ln x."""
    mean, meanlog = wmean(lambda v: v, x, w), wmean(mp.log, x, w)
    s = mp.log(mean) - meanlog
    # ln a - psi(a) ~ 1/(2a) + 1/(12a²): the start solves that approximation.
    start = (3 - s + mp.sqrt((s - 3) ** 2 + 24 * s)) / (12 * s)
    a = mp.findroot(lambda a: mp.log(a) - mp.digamma(a) - s, start)
    return a, a / mean, 1 / a - mp.psi(1, a)


def weibull_mle(x, w):
    """Scale, shape b and F'(b) of F(b) = mean of ln x + 1/b - Σ w x^b ln x / Σ w x^b."""
    meanlog = wmean(mp.log, x, w)

    def f(b):
        return meanlog + 1 / b - wmean(lambda v: v ** b * mp.log(v), x, w) / wmean(
            lambda v: v ** b, x, w)

    b = mp.findroot(f, 1.0 if f(1.0) > 0 else 0.5, solver="secant")
    return wmean(lambda v: v ** b, x, w) ** (1 / b), b, mp.diff(f, b)


def negbin_root(x, w):
    """The unrounded root r of the NegBin profile equation (divided by W) and the mean."""
    counts = {}
    for v, wi in zip(x, w):
        counts[int(v)] = counts.get(int(v), 0) + wi
    mean, var = moments(x, w)

    def f(r):
        return (mp.log(r / (r + mean)) - mp.digamma(r)
                + wmean(lambda k: mp.digamma(k + r), list(counts), list(counts.values())))

    lo = hi = mean ** 2 / (var - mean)
    while f(lo) * f(hi) > 0:
        lo, hi = lo / 2, hi * 2
    return mp.findroot(f, (lo, hi), solver="anderson"), mean
