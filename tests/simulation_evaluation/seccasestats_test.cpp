// The statistics of accepted cases on their own: cases split over two objects and merged give
// what one object that saw them all gives (counts, cells, extremes and skipped evaluations
// exactly, moments to rounding), and a layout that does not fit is refused. A block's results
// pass through their compact binary form unchanged, and cut or foreign bytes are refused.
#include "simulation_evaluation/seccasestats.h"

#include "simulation_evaluation/secblocks.h"

#include "mccommon/mcmv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using MCMCSP_800::SECCaseStats;
using MCMCSP_800::SECCaseStatsLayout;

namespace {

// Inputs: a covariate at case position 1 and a category code at 0; values: a continuous
// target, then a categorical one with two probabilities.
SECCaseStatsLayout TwoTargetLayout() {
    SECCaseStatsLayout layout;
    layout.fvCovariatePos = {1};
    layout.fvTargets = {{0, false, 0}, {1, true, 2}};
    layout.fNCells = 3;
    layout.fvDeltaOn = {1};
    layout.fvVarianceOn = {1};
    layout.fbQuantiles = true;
    layout.fvFirstOrderBins = {3, 66};
    layout.fvFirstOrderCentres = {0.0};
    return layout;
}

void AddCases(SECCaseStats& stats, int from, int to) {
    const double missing = MCCommon_800::MCMV::Missing();
    for (int i = from; i < to; ++i) {
        const double x = std::sin(0.37 * i) * 10.0 + 50.0;
        const int code = i % 3;
        const std::vector<double> inputs{static_cast<double>(code), x};
        const std::vector<double> values{2.0 * x + code, static_cast<double>(i % 2), 0.25, 0.75};
        stats.AddCase(inputs, values, code, i % 4 == 0 ? 1 : 0);
        // Every fifth case has its shifted score skipped.
        const double diff = i % 5 == 0 ? missing : 0.5 * x;
        stats.AddSensitivity({diff}, {-1.0}, {x * 0.1});
        // Cells of the layout's bins {3, 66}: the second input's start at 3.
        const std::size_t cells[] = {static_cast<std::size_t>(code),
                                     3 + static_cast<std::size_t>(i % 66)};
        const double y[] = {values[0]};
        stats.AddFirstOrder(cells, 2, y);
    }
    stats.AddFailedCase(2);
}

} // namespace

TEST(CaseStats, TwoPartsMergedEqualOneWhole) {
    const SECCaseStatsLayout layout = TwoTargetLayout();
    SECCaseStats whole;
    SECCaseStats first;
    SECCaseStats second;
    whole.Reset(layout);
    first.Reset(layout);
    second.Reset(layout);
    AddCases(whole, 0, 700);
    whole.AddFailedCase(2); // the second part's failed case
    AddCases(first, 0, 300);
    AddCases(second, 300, 700);
    ASSERT_TRUE(first.Merge(second));

    EXPECT_EQ(first.GetSimCases(), whole.GetSimCases());
    EXPECT_EQ(first.GetValidCases(), 700);
    EXPECT_EQ(first.GetInvalidCases(), 2);
    EXPECT_EQ(first.GetFilteredCases(), whole.GetFilteredCases());
    EXPECT_EQ(first.GetCellCounts(), whole.GetCellCounts());
    EXPECT_EQ(first.GetCovariateMin(0), whole.GetCovariateMin(0));
    EXPECT_EQ(first.GetCovariateMax(0), whole.GetCovariateMax(0));
    const SECCaseStats::Continuous& a = first.GetContinuous()[0];
    const SECCaseStats::Continuous& b = whole.GetContinuous()[0];
    EXPECT_NEAR(a.fStats.GetMean(), b.fStats.GetMean(), 1e-12);
    EXPECT_NEAR(a.fStats.GetVariance(), b.fStats.GetVariance(), 1e-9);
    EXPECT_EQ(a.fQuantiles.Quantile(0.3), b.fQuantiles.Quantile(0.3));
    EXPECT_EQ(a.fvDeltaSkipped, b.fvDeltaSkipped);
    EXPECT_EQ(a.fvDeltaSkipped[0], 140);
    EXPECT_EQ(a.fvPosDelta[0].GetCount(), 560);
    EXPECT_NEAR(a.fvProducts[0].GetMean(), b.fvProducts[0].GetMean(), 1e-12);
    EXPECT_EQ(first.GetCategorical()[0].fCats.GetCatCounts(),
              whole.GetCategorical()[0].fCats.GetCatCounts());
    EXPECT_NEAR(first.GetProvMeans().GetXProds().GetElem(1, 0),
                whole.GetProvMeans().GetXProds().GetElem(1, 0), 1e-6);
    const double sst = b.fStats.GetSumSqDev();
    EXPECT_NEAR(first.GetFirstOrder().Index(0, 0, sst), whole.GetFirstOrder().Index(0, 0, sst),
                1e-12);

    SECCaseStatsLayout other = layout;
    other.fvTargets.pop_back();
    SECCaseStats narrower;
    narrower.Reset(other);
    EXPECT_FALSE(first.Merge(narrower));
}

TEST(CaseStats, CompactFormKeepsABlockWholeAndRefusesBadBytes) {
    using MCMCSP_800::SECBlockCodec;
    using MCMCSP_800::SECBlockResult;
    const SECCaseStatsLayout layout = TwoTargetLayout();
    SECBlockResult block;
    block.fStats.Reset(layout);
    AddCases(block.fStats, 0, 300);
    block.fvHistograms.emplace_back(10, 0.0, 100.0, true);
    for (const double x : {-5.0, 3.0, 47.5, 99.0, 250.0}) { // two outliers
        block.fvHistograms.back().UpdateData(1.0, 1.0, x);
    }
    block.fvProbHistograms = {{MCMCSP_800::MCHistogramData(), MCMCSP_800::MCHistogramData()}};
    block.fvScatterPairs = {{0, 1, 2.5, -1.0}};
    block.fvSinkInputs = {1.0, 2.0};
    block.fvSinkValues = {3.0};
    block.fvTailValues = {4.0};
    block.fScoreCount = 301;
    std::vector<unsigned char> bytes;
    SECBlockCodec::Encode(block, bytes);

    SECBlockResult back;
    ASSERT_TRUE(SECBlockCodec::Decode(bytes.data(), bytes.size(), layout, back));
    std::vector<unsigned char> again;
    SECBlockCodec::Encode(back, again);
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(back.fStats.GetContinuous()[0].fQuantiles.Quantile(0.3),
              block.fStats.GetContinuous()[0].fQuantiles.Quantile(0.3));

    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        EXPECT_FALSE(SECBlockCodec::Decode(bytes.data(), cut, layout, back)) << cut;
    }
    SECCaseStatsLayout other = layout;
    other.fvTargets.pop_back();
    EXPECT_FALSE(SECBlockCodec::Decode(bytes.data(), bytes.size(), other, back));
    bytes[4] ^= 0xFF; // another version
    EXPECT_FALSE(SECBlockCodec::Decode(bytes.data(), bytes.size(), layout, back));
}
