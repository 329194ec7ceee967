/*
 * Accumulates the statistics of simulated cases under a borrowed layout, pools two such
 * accumulations, and writes them to and reads them from a compact binary form. Reset sizes every
 * vector from the layout and must come before any other call. AddCase updates the counts,
 * covariate extremes, cell counts and per-target statistics, and feeds covariates and target
 * values together into provisional means with cross products. AddSensitivity adds per-target,
 * per-covariate delta and variance terms. Merge pools an accumulation of the same shape, and Load
 * relies on a prior Reset for every size it checks.
 */
#include "simulation_evaluation/seccasestats.h"

#include "mccommon/mcmv.h"

#include <algorithm>
#include <limits>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using MCMath_800::MCContStats;

void SECCaseStats::Reset(const SECCaseStatsLayout& layout) {
    // The layout is borrowed; it must outlive this object, since AddCase, AddSensitivity, Save and
    // Load read it through this pointer.
    fpLayout = &layout;
    fSimCases = fFilteredCases = fValidCases = fInvalidCases = 0;
    const std::size_t nCovariates = layout.fvCovariatePos.size();
    // Covariates come first and targets follow: with 2 covariates and 3 targets there are 5
    // variables, covariate k at k and target t at 2+t.
    const std::size_t nVars = nCovariates + layout.fvTargets.size();
    fProvMeans = MCMath_800::MCProvMeans(static_cast<int>(nVars), true);
    fvCombined.assign(nVars, MCMV::Missing());
    // Minimum starts at +infinity and maximum at −infinity, so the first case replaces both.
    fvCovarMin.assign(nCovariates, std::numeric_limits<double>::infinity());
    fvCovarMax.assign(nCovariates, -std::numeric_limits<double>::infinity());
    fvCells.assign(layout.fNCells, 0.0);
    fvContinuous.clear();
    fvCategorical.clear();
    // Continuous and categorical targets go into separate vectors in layout order; AddCase walks
    // them with two counters in that same order.
    for (const SECCaseStatsLayout::Target& target : layout.fvTargets) {
        if (target.fbCategorical) {
            Categorical cat;
            cat.fvProbs.assign(static_cast<std::size_t>(target.fNProbs), MCContStats());
            fvCategorical.push_back(std::move(cat));
            continue;
        }
        Continuous cont;
        cont.fvPosDelta.assign(layout.fvDeltaOn.size(), MCContStats());
        cont.fvNegDelta.assign(layout.fvDeltaOn.size(), MCContStats());
        cont.fvDeltaSkipped.assign(layout.fvDeltaOn.size(), 0);
        cont.fvProducts.assign(layout.fvVarianceOn.size(), MCContStats());
        cont.fvVarianceSkipped.assign(layout.fvVarianceOn.size(), 0);
        fvContinuous.push_back(std::move(cont));
    }
    // First-order indices are reset to their default state and set up only when the layout has
    // bins.
    fFirstOrder = SECFirstOrderIndices();
    if (!layout.fvFirstOrderBins.empty()) {
        fFirstOrder.Reset(layout.fvFirstOrderBins, layout.fvFirstOrderCentres);
    }
}

void SECCaseStats::AddCase(const std::vector<double>& inputs, const std::vector<double>& values,
                           int cell, int rejections) {
    // Every call counts one simulated and one valid case; the case's rejected attempts add to the
    // filtered count, and the invalid count is not touched here.
    ++fSimCases;
    fFilteredCases += rejections;
    ++fValidCases;
    const SECCaseStatsLayout& layout = *fpLayout;
    // The covariates' moments come from the cross products; only their extremes are kept apart.
    const std::size_t nCovariates = layout.fvCovariatePos.size();
    for (std::size_t k = 0; k < nCovariates; ++k) {
        const double x = inputs[static_cast<std::size_t>(layout.fvCovariatePos[k])];
        fvCovarMin[k] = x < fvCovarMin[k] ? x : fvCovarMin[k];
        fvCovarMax[k] = x > fvCovarMax[k] ? x : fvCovarMax[k];
        fvCombined[k] = x;
    }
    // A cell of −1, or one beyond the table, is not counted.
    if (cell >= 0 && static_cast<std::size_t>(cell) < fvCells.size()) {
        fvCells[static_cast<std::size_t>(cell)] += 1.0;
    }
    std::size_t c = 0;
    std::size_t d = 0;
    for (std::size_t t = 0; t < layout.fvTargets.size(); ++t) {
        const SECCaseStatsLayout::Target& target = layout.fvTargets[t];
        // A categorical target's category is at fValuePos and its fNProbs probabilities follow it:
        // pos 4 with 3 probabilities reads values 5, 6 and 7.
        const auto pos = static_cast<std::size_t>(target.fValuePos);
        const double v = values[pos];
        fvCombined[nCovariates + t] = v;
        if (target.fbCategorical) {
            Categorical& cat = fvCategorical[d++];
            cat.fCats.Update(v, 1.0);
            for (std::size_t k = 0; k < cat.fvProbs.size(); ++k) {
                cat.fvProbs[k].Update(values[pos + 1 + k]);
            }
        } else {
            Continuous& cont = fvContinuous[c++];
            cont.fStats.Update(v);
            // Quantiles are kept only when the layout asks for them; Save and Load test the same
            // flag, so the binary form has them only then.
            if (layout.fbQuantiles) {
                cont.fQuantiles.Add(v);
            }
        }
    }
    // One row holding every covariate and target, with weight 1.
    fProvMeans.Update(fvCombined, 1.0);
}

void SECCaseStats::AddSensitivity(const std::vector<double>& posDiff,
                                  const std::vector<double>& negDiff,
                                  const std::vector<double>& products) {
    const SECCaseStatsLayout& layout = *fpLayout;
    const std::size_t nCovariates = layout.fvCovariatePos.size();
    // The arrays are target-major over continuous targets only: with 3 covariates, target 1 and
    // covariate 2 use entry 1·3+2 = 5.
    for (std::size_t t = 0; t < fvContinuous.size(); ++t) {
        Continuous& cont = fvContinuous[t];
        for (std::size_t k = 0; k < nCovariates; ++k) {
            const std::size_t cell = t * nCovariates + k;
            // A missing difference or product is a skipped evaluation: counted, and left out
            // (the two sides of a delta separately).
            if (k < layout.fvDeltaOn.size() && layout.fvDeltaOn[k] != 0) {
                const bool pos = !MCMV::IsMissing(posDiff[cell]);
                const bool neg = !MCMV::IsMissing(negDiff[cell]);
                if (pos) {
                    cont.fvPosDelta[k].Update(posDiff[cell]);
                }
                if (neg) {
                    cont.fvNegDelta[k].Update(negDiff[cell]);
                }
                // A delta counts as skipped once when either side is missing, while the side that
                // is present is still accumulated.
                cont.fvDeltaSkipped[k] += (pos && neg) ? 0 : 1;
            }
            if (k < layout.fvVarianceOn.size() && layout.fvVarianceOn[k] != 0) {
                if (MCMV::IsMissing(products[cell])) {
                    ++cont.fvVarianceSkipped[k];
                } else {
                    cont.fvProducts[k].Update(products[cell]);
                }
            }
        }
    }
}

bool SECCaseStats::Merge(const SECCaseStats& other) {
    // The shape checks come before both merge calls, and || stops at the first true test, so a
    // shape mismatch returns before anything is merged.
    if (other.fvContinuous.size() != fvContinuous.size() ||
        other.fvCategorical.size() != fvCategorical.size() ||
        other.fvCovarMin.size() != fvCovarMin.size() || other.fvCells.size() != fvCells.size() ||
        !fProvMeans.Merge(other.fProvMeans) ||
        (fFirstOrder.GetNInputs() > 0 && !fFirstOrder.Merge(other.fFirstOrder))) {
        return false;
    }
    fSimCases += other.fSimCases;
    fFilteredCases += other.fFilteredCases;
    fValidCases += other.fValidCases;
    fInvalidCases += other.fInvalidCases;
    for (std::size_t k = 0; k < fvCovarMin.size(); ++k) {
        // Because empty accumulations hold ±infinity, merging one leaves the extremes unchanged.
        fvCovarMin[k] = std::min(fvCovarMin[k], other.fvCovarMin[k]);
        fvCovarMax[k] = std::max(fvCovarMax[k], other.fvCovarMax[k]);
    }
    for (std::size_t c = 0; c < fvCells.size(); ++c) {
        fvCells[c] += other.fvCells[c];
    }
    // Pools only over the common length of the two vectors.
    const auto pool = [](std::vector<MCContStats>& a, const std::vector<MCContStats>& b) {
        for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
            a[k].Pool(b[k]);
        }
    };
    const auto add = [](std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
        for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
            a[k] += b[k];
        }
    };
    for (std::size_t t = 0; t < fvContinuous.size(); ++t) {
        Continuous& to = fvContinuous[t];
        const Continuous& from = other.fvContinuous[t];
        to.fStats.Pool(from.fStats);
        to.fQuantiles.Merge(from.fQuantiles);
        pool(to.fvPosDelta, from.fvPosDelta);
        pool(to.fvNegDelta, from.fvNegDelta);
        pool(to.fvProducts, from.fvProducts);
        add(to.fvDeltaSkipped, from.fvDeltaSkipped);
        add(to.fvVarianceSkipped, from.fvVarianceSkipped);
    }
    for (std::size_t t = 0; t < fvCategorical.size(); ++t) {
        fvCategorical[t].fCats.Pool(other.fvCategorical[t].fCats);
        pool(fvCategorical[t].fvProbs, other.fvCategorical[t].fvProbs);
    }
    return true;
}

// ---- Compact binary form ---------------------------------------------------------------------

namespace {

void SaveAll(MCMath_800::MCByteWriter& out, const std::vector<MCContStats>& all) {
    // The count precedes the entries, so LoadAll can check it against the layout.
    out(static_cast<std::uint64_t>(all.size()));
    for (const MCContStats& stats : all) {
        stats.Save(out);
    }
}

// Into `all`, sized by the layout: the count read must match it.
void LoadAll(MCMath_800::MCByteReader& in, std::vector<MCContStats>& all) {
    std::uint64_t n = 0;
    in(n);
    // A wrong count marks the reader failed; the loop below then reads nothing, because it tests
    // IsOK.
    if (n != all.size()) {
        in.Fail();
    }
    for (std::size_t i = 0; i < all.size() && in.IsOK(); ++i) {
        all[i].Load(in);
    }
}

// A vector read whose length must stay the one the layout gave it.
template <class T> void LoadSized(MCMath_800::MCByteReader& in, std::vector<T>& values) {
    const std::size_t n = values.size();
    // The reader may resize the vector; a different length fails the read and restores the
    // layout's size, filled with default values.
    in(values);
    if (values.size() != n) {
        in.Fail();
        values.assign(n, T());
    }
}

} // namespace

// The order here must match Load exactly: counts, provisional means, extremes, cells, each
// continuous target, each categorical target, then the first-order indices.
void SECCaseStats::Save(MCMath_800::MCByteWriter& out) const {
    out(fSimCases);
    out(fFilteredCases);
    out(fValidCases);
    out(fInvalidCases);
    fProvMeans.Save(out);
    out(fvCovarMin);
    out(fvCovarMax);
    out(fvCells);
    for (const Continuous& c : fvContinuous) {
        c.fStats.Save(out);
        if (fpLayout->fbQuantiles) {
            c.fQuantiles.Save(out);
        }
        SaveAll(out, c.fvPosDelta);
        SaveAll(out, c.fvNegDelta);
        SaveAll(out, c.fvProducts);
        out(c.fvDeltaSkipped);
        out(c.fvVarianceSkipped);
    }
    for (const Categorical& c : fvCategorical) {
        c.fCats.Save(out);
        SaveAll(out, c.fvProbs);
    }
    fFirstOrder.Save(out);
}

bool SECCaseStats::Load(MCMath_800::MCByteReader& in) {
    in(fSimCases);
    in(fFilteredCases);
    in(fValidCases);
    in(fInvalidCases);
    // The variable count and the cross-product flag set by Reset are kept, so a stream written
    // under another layout fails the read.
    const int nVars = fProvMeans.GetNVars();
    const bool keep = fProvMeans.GetKeepXProds();
    if (fProvMeans.Load(in) &&
        (fProvMeans.GetNVars() != nVars || fProvMeans.GetKeepXProds() != keep)) {
        in.Fail();
    }
    LoadSized(in, fvCovarMin);
    LoadSized(in, fvCovarMax);
    LoadSized(in, fvCells);
    // Loops stop at the first failure, so nothing is read past a bad field.
    for (std::size_t t = 0; t < fvContinuous.size() && in.IsOK(); ++t) {
        Continuous& c = fvContinuous[t];
        c.fStats.Load(in);
        if (fpLayout->fbQuantiles) {
            c.fQuantiles.Load(in);
        }
        LoadAll(in, c.fvPosDelta);
        LoadAll(in, c.fvNegDelta);
        LoadAll(in, c.fvProducts);
        LoadSized(in, c.fvDeltaSkipped);
        LoadSized(in, c.fvVarianceSkipped);
    }
    for (std::size_t t = 0; t < fvCategorical.size() && in.IsOK(); ++t) {
        fvCategorical[t].fCats.Load(in);
        LoadAll(in, fvCategorical[t].fvProbs);
    }
    fFirstOrder.Load(in);
    if (!in.IsOK()) {
        // On any failure the object is reset to an empty accumulation of the same layout, so no
        // half-read statistics remain.
        Reset(*fpLayout);
    }
    return in.IsOK();
}

} // namespace MCMCSP_800
