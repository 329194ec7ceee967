// SECSimulator: the sensitivity measures (SECSensitivityMeasures, secmeasures.h) and the added
// results, the quantile summaries and first-order indices (secquantiles.h, secfirstorder.h),
// as the simulator drives them.
#include "simulation_evaluation/secsimulator.h"

#include "mccommon/mcmv.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCMath_800::MCContStats;

namespace {
//! Mixed into the base stream's seed to seed the further cases' stream (an odd constant of
//! the golden ratio, so that neighbouring seeds do not give neighbouring streams).
constexpr std::uint32_t kFurtherSeedMix = 0x9E3779B9u;
} // namespace

// Collects the value positions of the non-categorical targets, in target order, and gives each a
// centre of zero. These vectors and fStatsLayout are then used by PrepareAddedResults, so this
// runs first. Each continuous target's per-covariate delta and variance results are sized to the
// correlated inputs and stay Missing unless Complete writes them.
void SECSimulator::PrepareSensitivity() {
    fvContTargetPos.clear();
    for (const Target& target : fvTargets) {
        if (!target.fbCategorical) {
            fvContTargetPos.push_back(target.fValuePos);
        }
    }
    fvContCentre.assign(fvContTargetPos.size(), 0.0);
    fMeasures.Prepare(*fpModel, fpSettings->UseTornadoStddev(), fpSettings->TornadoVariance(),
                      fvContTargetPos, fNValuesPerCase);
    const std::size_t nCovariates = fpModel->GetCorrelatedInputs().size();
    for (SECContinuousTargetInfo& info : fpOutputStats->GetContTargetInfo()) {
        info.fvPositiveDelta.assign(nCovariates, MCMV::Missing());
        info.fvNegativeDelta.assign(nCovariates, MCMV::Missing());
        info.fvVarianceContrib.assign(nCovariates, MCMV::Missing());
    }
    fStatsLayout.fvDeltaOn = fMeasures.GetDeltaOn();
    fStatsLayout.fvVarianceOn = fMeasures.GetVarianceOn();
}

// Draws one extra accepted case for the measures from a second stream that is created on first
// use. Returns false if DrawAcceptedCase reports an error.
bool SECSimulator::DrawFurtherCase(SECCase& further) {
    if (!fpFurtherStream) {
        // Seeded from the base stream's seed, so a run stays reproducible for its seed, and
        // parameterised as the base normal generator.
        fpFurtherStream = std::make_unique<MCMath_800::MCURandom>(
            fpStream->GetSeed() ^ kFurtherSeedMix, true, true, nullptr);
        // The copy keeps fRandomValues' settings but is pointed at the further stream, so its
        // draws come from that stream.
        fFurtherValues = fRandomValues;
        fFurtherValues.SetURNGPtr(fpFurtherStream.get());
    }
    return !DrawAcceptedCase(further, fFurtherValues, *fpFurtherStream, true).IsError();
}

// Hands the measures the current case, the centres, and two callbacks. The callbacks rescore a
// changed input vector and draw an extra case, and each maps an MCStatus error to false.
void SECSimulator::ComputeCaseSensitivity() {
    fMeasures.Evaluate(
        fCase, fvContCentre,
        [this](const std::vector<double>& inputs, std::vector<double>& values) {
            return !ScoreInputs(inputs, values).IsError();
        },
        [this](SECCase& further) { return DrawFurtherCase(further); });
}

void SECSimulator::CompleteSensitivity() {
    std::vector<SECContinuousTargetInfo>& cont = fpOutputStats->GetContTargetInfo();
    for (std::size_t t = 0; t < cont.size(); ++t) {
        SECContinuousTargetInfo& info = cont[t];
        // The offset is the target's mean less its centre, with zero used past the end of the
        // centres. For example, a mean of 5.2 with a centre of 5.0 gives 0.2.
        const double offset =
            info.fContStats.GetMean() - (t < fvContCentre.size() ? fvContCentre[t] : 0.0);
        fMeasures.Complete(info.fvPositiveDeltaStats, info.fvNegativeDeltaStats,
                           info.fvVarianceContribStats, info.fContStats.GetVariance(), offset,
                           info.fvPositiveDelta, info.fvNegativeDelta, info.fvVarianceContrib);
    }
}

} // namespace MCMCSP_800

namespace MCMCSP_800 {

namespace {
//! A discrete input with at most this many values gets a bin per value.
constexpr std::size_t kFirstOrderValueBins = 64;
} // namespace

// Does nothing unless the settings ask for quantiles and indices. Each simulated input gets a bin
// count. A categorical input gets one bin per category, and a continuous input with a discrete
// support of at most kFirstOrderValueBins values gets one bin per value. Any other input gets
// kNormalScoreBins bins by normal score, and fvFirstOrderScore records its group index into the
// case's z vector.
void SECSimulator::PrepareAddedResults() {
    fbAddedResults = fpSettings->QuantilesAndIndices();
    if (!fbAddedResults) {
        return;
    }
    std::vector<int> bins(fpModel->GetSimInputs().size(), SECFirstOrderIndices::kNormalScoreBins);
    fvFirstOrderValues.assign(fpModel->GetSimInputs().size(), {});
    // -1 marks an input binned by category or by value rather than by normal score.
    fvFirstOrderScore.assign(fpModel->GetSimInputs().size(), -1);
    fvFirstOrderCats.assign(fpModel->GetSimInputs().size(), 0);
    for (std::size_t i = 0; i < fpModel->GetSimInputs().size(); ++i) {
        const SimInput& input = fpModel->GetSimInputs()[i];
        const auto group = static_cast<std::size_t>(input.fGroupIndex);
        if (input.fbCategorical) {
            fvFirstOrderCats[i] =
                fpModel->GetCategoricalInputs()[group].fSampler.fvCategoryText.size();
            bins[i] = static_cast<int>(fvFirstOrderCats[i]);
            continue;
        }
        std::vector<double> cdf;
        if (SECDiscreteSupport(fpModel->GetCorrelatedInputs()[group].fGenerator,
                               kFirstOrderValueBins, fvFirstOrderValues[i], cdf)) {
            bins[i] = static_cast<int>(fvFirstOrderValues[i].size());
        } else {
            fvFirstOrderScore[i] = input.fGroupIndex;
        }
    }
    fStatsLayout.fbQuantiles = true;
    fStatsLayout.fvFirstOrderBins = bins;
    fStatsLayout.fvFirstOrderCentres = fvContCentre;
    fStats.Reset(fStatsLayout);
    // An input's offset plus its bin index names its cell in the first-order statistics.
    fvFirstOrderOffset = SECFirstOrderIndices::CellOffsets(bins);
    fvFirstOrderCells.assign(fpModel->GetSimInputs().size(), 0);
    fvFirstOrderY.assign(fvContTargetPos.size(), 0.0);
    fvFirstOrderByScore.clear();
    fvFirstOrderByValue.clear();
    // Splits the inputs once here, so each case needs only two tight loops. Score-binned inputs
    // keep a pair of their cell offset and z index, and the others keep their input index.
    for (std::size_t i = 0; i < fvFirstOrderScore.size(); ++i) {
        if (fvFirstOrderScore[i] >= 0) {
            fvFirstOrderByScore.emplace_back(fvFirstOrderOffset[i],
                                             static_cast<std::size_t>(fvFirstOrderScore[i]));
        } else {
            fvFirstOrderByValue.push_back(static_cast<int>(i));
        }
    }
}

// Adds one case to the first-order statistics. The case gives its continuous target values, and
// each input contributes at most one cell, so nCells never exceeds the number of inputs.
void SECSimulator::AccumulateFirstOrder(const std::vector<double>& inputs,
                                        const std::vector<double>& values) {
    for (std::size_t t = 0; t < fvContTargetPos.size(); ++t) {
        fvFirstOrderY[t] = values[static_cast<std::size_t>(fvContTargetPos[t])];
    }
    // Most inputs are binned by their normal score; the few others by category or value.
    std::size_t* cells = fvFirstOrderCells.data();
    std::size_t nCells = 0;
    // Normal scores come from fCase, so this must be called with the inputs of that same case.
    const double* z = fCase.fvZ.data();
    for (const std::pair<std::size_t, std::size_t>& scored : fvFirstOrderByScore) {
        cells[nCells++] =
            scored.first +
            static_cast<std::size_t>(SECFirstOrderIndices::NormalScoreBin(z[scored.second]));
    }
    for (const int input : fvFirstOrderByValue) {
        const auto i = static_cast<std::size_t>(input);
        const double x = inputs[i];
        int bin = -1;
        if (fvFirstOrderValues[i].empty()) {
            // A categorical input: its category index.
            bin = x >= 0.0 && x < static_cast<double>(fvFirstOrderCats[i]) ? static_cast<int>(x)
                                                                           : -1;
        } else {
            const std::vector<double>& support = fvFirstOrderValues[i];
            // An exact match is needed. With support {1, 2, 4}, x = 2 gives bin 1, but x = 3 finds
            // 4 and is skipped.
            const auto it = std::lower_bound(support.begin(), support.end(), x);
            bin = it != support.end() && *it == x ? static_cast<int>(it - support.begin()) : -1;
        }
        if (bin >= 0) {
            cells[nCells++] = fvFirstOrderOffset[i] + static_cast<std::size_t>(bin);
        }
    }
    fStats.AddFirstOrder(cells, nCells, fvFirstOrderY.data());
}

// Fills each continuous target's first-order index for every simulated input from the accumulated
// statistics, scaled by that target's sum of squared deviations. The index for target t comes from
// slot t of the statistics.
void SECSimulator::CompleteAddedResults() {
    if (!fbAddedResults) {
        return;
    }
    std::vector<SECContinuousTargetInfo>& cont = fpOutputStats->GetContTargetInfo();
    for (std::size_t t = 0; t < cont.size(); ++t) {
        SECContinuousTargetInfo& info = cont[t];
        info.fvFirstOrder.assign(fpModel->GetSimInputs().size(), MCMV::Missing());
        for (std::size_t i = 0; i < fpModel->GetSimInputs().size(); ++i) {
            info.fvFirstOrder[i] =
                fStats.GetFirstOrder().Index(i, t, info.fContStats.GetSumSqDev());
        }
    }
}

} // namespace MCMCSP_800
