/*
 * Builds and finishes the sensitivity measures of one generation model. Prepare must run first: it
 * picks which covariates take each measure and sizes the target × covariate tables and the working
 * buffers. Evaluate then fills those tables for each accepted case by re-scoring it with one
 * covariate shifted or swapped, through the caller's scorer. Complete turns statistics that the
 * caller gathered over those tables into mean changes and variance shares. Evaluate writes member
 * buffers, so one instance serves one caller at a time.
 */
#include "simulation_evaluation/secmeasures.h"

#include "mccommon/mcmv.h"

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using MCMath_800::MCContStats;

void SECSensitivityMeasures::Prepare(const SECGenerationModel& model, bool delta, bool variance,
                                     const std::vector<int>& targetPos, int nValues) {
    fpModel = &model;
    fbDelta = delta;
    fbVariance = variance;
    fvTargetPos = targetPos;
    fvDeltaOn.clear();
    fvVarianceOn.clear();
    for (const SECGenerationModel::CorrelatedInput& input : model.GetCorrelatedInputs()) {
        if (delta) {
            const double d = input.fTornadoDelta;
            // A covariate takes the delta measure only when its delta is present and positive; a
            // missing or zero delta turns it off.
            fvDeltaOn.push_back(!MCMV::IsMissing(d) && d > 0.0 ? 1 : 0);
        }
        if (variance) {
            fvVarianceOn.push_back(input.fbVarianceContrib ? 1 : 0);
        }
    }
    // The tables are target-major, with cell t × nCovariates + k. With 2 targets and 3 covariates
    // there are 6 cells, and target 1, covariate 2 sits at 5.
    const std::size_t cells = targetPos.size() * model.GetCorrelatedInputs().size();
    fvPosDiff.assign(cells, MCMV::Missing());
    fvNegDiff.assign(cells, MCMV::Missing());
    fvProducts.assign(cells, MCMV::Missing());
    fvWorkInputs.assign(model.GetSimInputs().size(), MCMV::Missing());
    fvWorkValues.assign(static_cast<std::size_t>(nValues), MCMV::Missing());
    // The further case takes the model's case layout, and its score buffer then gets room for all
    // nValues values.
    model.ResetCase(fFurther);
    fFurther.fvValues.assign(static_cast<std::size_t>(nValues), MCMV::Missing());
}

void SECSensitivityMeasures::Evaluate(const SECCase& base, const std::vector<double>& centres,
                                      const Scorer& score, const FurtherDraw& drawFurther) {
    const std::vector<SECGenerationModel::CorrelatedInput>& covariates =
        fpModel->GetCorrelatedInputs();
    const std::size_t nCovariates = covariates.size();
    const std::size_t nTargets = fvTargetPos.size();
    const std::vector<double>& values = base.fvValues;
    // Differences of every continuous target from the case's own score; missing (skipped)
    // when the variant could not be scored.
    const auto record = [&](std::vector<double>& table, std::size_t k, bool scored) {
        for (std::size_t t = 0; t < nTargets; ++t) {
            const auto pos = static_cast<std::size_t>(fvTargetPos[t]);
            table[t * nCovariates + k] = scored ? fvWorkValues[pos] - values[pos] : MCMV::Missing();
        }
    };
    // A shifted value outside the input's natural range is no value of its distribution (a
    // LogNormal below 0, a Beta outside [0, 1]); the model is not asked about it.
    const auto scoreShifted = [&](std::size_t k, double value) {
        const SECInputGenerator& gen = covariates[k].fGenerator;
        if ((!MCMV::IsMissing(gen.fLower) && value < gen.fLower) ||
            (!MCMV::IsMissing(gen.fUpper) && value > gen.fUpper)) {
            return false;
        }
        fvWorkInputs[static_cast<std::size_t>(covariates[k].fCasePos)] = value;
        return score(fvWorkInputs, fvWorkValues);
    };

    // Each variant changes one input position and puts it back, so every covariate is shifted from
    // the unchanged base case.
    fvWorkInputs = base.fvInputs;
    for (std::size_t k = 0; k < fvDeltaOn.size(); ++k) {
        if (fvDeltaOn[k] == 0) {
            continue;
        }
        const auto pos = static_cast<std::size_t>(covariates[k].fCasePos);
        const double saved = base.fvInputs[pos];
        const double delta = covariates[k].fTornadoDelta;
        record(fvPosDiff, k, scoreShifted(k, saved + delta));
        record(fvNegDiff, k, scoreShifted(k, saved - delta));
        // scoreShifted may have written the shifted value, so it is put back before the next
        // covariate.
        fvWorkInputs[pos] = saved;
    }
    if (!fbVariance) {
        return;
    }
    // One further case serves every covariate of this base case; when none is accepted, every
    // product is missing.
    const bool further = drawFurther(fFurther);
    for (std::size_t k = 0; k < fvVarianceOn.size(); ++k) {
        if (fvVarianceOn[k] == 0) {
            continue;
        }
        const auto pos = static_cast<std::size_t>(covariates[k].fCasePos);
        fvWorkInputs[pos] = fFurther.fvInputs[pos];
        // Short-circuit: the scorer is not called when there is no further case.
        const bool scored = further && score(fvWorkInputs, fvWorkValues);
        for (std::size_t t = 0; t < nTargets; ++t) {
            const auto tpos = static_cast<std::size_t>(fvTargetPos[t]);
            const double c = centres[t];
            // Centred product (Y − c)(Y_k − c); with Y = 10, Y_k = 8 and c = 9 it is 1 × (−1) =
            // −1.
            fvProducts[t * nCovariates + k] =
                scored ? (values[tpos] - c) * (fvWorkValues[tpos] - c) : MCMV::Missing();
        }
        fvWorkInputs[pos] = base.fvInputs[pos];
    }
}

void SECSensitivityMeasures::Complete(const std::vector<MCContStats>& posStats,
                                      const std::vector<MCContStats>& negStats,
                                      const std::vector<MCContStats>& productStats,
                                      double variance, double offset, std::vector<double>& pos,
                                      std::vector<double>& neg,
                                      std::vector<double>& contrib) const {
    // Without Prepare there are no covariates, so every output comes back empty.
    const std::size_t nCovariates = fpModel != nullptr ? fpModel->GetCorrelatedInputs().size() : 0;
    pos.assign(nCovariates, MCMV::Missing());
    neg.assign(nCovariates, MCMV::Missing());
    contrib.assign(nCovariates, MCMV::Missing());
    for (std::size_t k = 0; k < nCovariates; ++k) {
        if (k < fvDeltaOn.size() && fvDeltaOn[k] != 0 && k < posStats.size() &&
            k < negStats.size()) {
            pos[k] = posStats[k].GetMean();
            neg[k] = negStats[k].GetMean();
        }
        // A missing or non-positive variance leaves every share missing, which avoids dividing by
        // zero.
        if (k < fvVarianceOn.size() && fvVarianceOn[k] != 0 && k < productStats.size() &&
            !MCMV::IsMissing(variance) && variance > 0.0) {
            const double meanProduct = productStats[k].GetMean();
            if (!MCMV::IsMissing(meanProduct)) {
                // Mean product minus offset², where offset is the mean's distance from the centre,
                // estimates Cov(Y, Y_k). With V = 4, mean product 3 and offset 1, Cov = 2, so the
                // share is (4 − 2) / 4 = 0.5.
                contrib[k] = (variance - (meanProduct - offset * offset)) / variance;
            }
        }
    }
}

} // namespace MCMCSP_800
