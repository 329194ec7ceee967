/*
 * Accumulates, for each bin of each simulated input, a case count and per-target sums of centred
 * target values in flat arrays, then turns them into a first-order index by a corrected
 * correlation ratio. Reset must size the arrays before AddCells, Merge, Load or Index is called.
 * Merge and Save/Load carry only the counts and sums, so workers combine by plain addition.
 */
#include "simulation_evaluation/secfirstorder.h"

#include "mccommon/mcmv.h"

#include <algorithm>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;

// A negative bin count counts as zero bins: that input gets an offset but no cells, e.g. bins {3,
// −1, 2} give offsets {0, 3, 3}.
std::vector<std::size_t> SECFirstOrderIndices::CellOffsets(const std::vector<int>& bins) {
    std::vector<std::size_t> offsets;
    std::size_t cells = 0;
    for (const int b : bins) {
        offsets.push_back(cells);
        cells += static_cast<std::size_t>(std::max(b, 0));
    }
    return offsets;
}

void SECFirstOrderIndices::Reset(const std::vector<int>& bins, const std::vector<double>& centres) {
    fvCentres = centres;
    fvOffsets = CellOffsets(bins);
    fvNBins.clear();
    std::size_t cells = 0;
    for (const int b : bins) {
        fvNBins.push_back(static_cast<std::size_t>(std::max(b, 0)));
        cells += fvNBins.back();
    }
    fvCounts.assign(cells, 0.0);
    fvSums.assign(cells * centres.size(), 0.0);
    fvCentred.assign(centres.size(), 0.0);
}

// Offsets follow from the bin counts, so equal bins mean both accumulators' arrays line up cell
// for cell.
bool SECFirstOrderIndices::Merge(const SECFirstOrderIndices& other) {
    if (other.fvNBins != fvNBins || other.fvCentres != fvCentres) {
        return false;
    }
    for (std::size_t i = 0; i < fvCounts.size(); ++i) {
        fvCounts[i] += other.fvCounts[i];
    }
    for (std::size_t i = 0; i < fvSums.size(); ++i) {
        fvSums[i] += other.fvSums[i];
    }
    return true;
}

double SECFirstOrderIndices::Index(std::size_t input, std::size_t target, double sst) const {
    if (input >= fvOffsets.size() || target >= fvCentres.size() || !(sst > 0.0)) {
        return MCMV::Missing();
    }
    const std::size_t nTargets = fvCentres.size();
    const std::size_t first = fvOffsets[input];
    double n = 0.0;
    double total = 0.0;
    double bins = 0.0;
    for (std::size_t b = 0; b < fvNBins[input]; ++b) {
        const double count = fvCounts[first + b];
        if (count > 0.0) {
            n += count;
            total += fvSums[(first + b) * nTargets + target];
            bins += 1.0;
        }
    }
    // MSW divides by n − B, so this needs more cases than non-empty bins, and at least two bins.
    if (bins < 2.0 || n <= bins) {
        return MCMV::Missing();
    }
    // SSB from the bin means' deviations from the overall mean (both relative to the centre).
    const double mean = total / n;
    double ssb = 0.0;
    for (std::size_t b = 0; b < fvNBins[input]; ++b) {
        const double count = fvCounts[first + b];
        if (count > 0.0) {
            const double d = fvSums[(first + b) * nTargets + target] / count - mean;
            ssb += count * d * d;
        }
    }
    // Capping SSB at SST keeps the within sum of squares, and so MSW, non-negative.
    ssb = std::min(ssb, sst);
    const double msw = (sst - ssb) / (n - bins);
    // E.g. n = 10, B = 2, SSB = 6, SST = 10: MSW = 4/8 = 0.5, S1 = (6 − 0.5)/10 = 0.55.
    const double s1 = (ssb - (bins - 1.0) * msw) / sst;
    return std::min(1.0, std::max(0.0, s1));
}

void SECFirstOrderIndices::Save(MCMath_800::MCByteWriter& out) const {
    out(fvCounts);
    out(fvSums);
}

bool SECFirstOrderIndices::Load(MCMath_800::MCByteReader& in) {
    const std::size_t nCounts = fvCounts.size();
    const std::size_t nSums = fvSums.size();
    in(fvCounts);
    in(fvSums);
    // On a size mismatch the reader is marked failed and the arrays go back to their old sizes,
    // zeroed.
    if (fvCounts.size() != nCounts || fvSums.size() != nSums) {
        in.Fail();
        fvCounts.assign(nCounts, 0.0);
        fvSums.assign(nSums, 0.0);
    }
    return in.IsOK();
}

} // namespace MCMCSP_800
