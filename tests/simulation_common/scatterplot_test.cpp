/*
 * Tests how MCScatterPlotData sorts weighted (x, y) pairs into a grid of cells. A pair inside the
 * grid is counted in its cell; a pair outside it goes to an outlier cell, keyed by the same
 * floor-of-offset-over-width indices, which averages the pairs it holds. Pairs that cannot be used
 * are refused and not counted. Objects are merged with AddObjects, which must give the same result
 * as one object that saw every pair, and which refuses a layout that differs in any way with error
 * 390010, leaving the receiver unchanged.
 */
#include "simulation_common/mcspscatterplotdata.h"

#include "component/mcspassert.h"
#include "mccommon/mcmv.h"
#include "mctolerance.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <tuple>

using namespace MCMCSP_800;

namespace {

using Cell = std::pair<int, int>;

//! 2 x 2 cells over x in [0, 10) and y in [0, 4).
MCScatterPlotData SmallGrid() {
    // Cells are 5 wide in x and 2 high in y; each caller gets its own copy, so tests share no
    // counts.
    return MCScatterPlotData(2, 2, 0, 0, 10, 4, true);
}

//! The cell that received the single pair of `s`, on the grid or among the outliers.
Cell OnlyCellOf(const MCScatterPlotData& s) {
    // The grid is searched first, so the outlier map is looked at only when no grid cell counts
    // the pair.
    const auto& counts = s.GetCellFreqCounts();
    for (std::size_t i = 0; i < counts.size(); ++i) {
        for (std::size_t j = 0; j < counts[i].size(); ++j) {
            if (counts[i][j] > 0.0) {
                return {static_cast<int>(i), static_cast<int>(j)};
            }
        }
    }
    // {-99, -99} stands for no cell at all, an index none of the cases expects.
    return s.GetOutlierBinMap().empty() ? Cell{-99, -99} : s.GetOutlierBinMap().begin()->first;
}

// The expected cell is (x index, y index), and the name doubles as the test name.
struct CellCase {
    const char* name;
    double x, y;
    Cell expected;
};

class ScatterCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(ScatterCellTest, PairLandsInItsCell) {
    const CellCase& c = GetParam();
    MCScatterPlotData s = SmallGrid();
    ASSERT_TRUE(s.UpdateData(1, 1, c.x, c.y));
    // The index is floor(offset / width): Inside gives 7/5 = 1.4 and 1/2 = 0.5, so {1, 0}; MaxX
    // gives 10/5 = 2, one past the grid, so the maximum is not inside; FarOff gives 35/5 = 7 and
    // -9/2 = -4.5, which floors to -5.
    EXPECT_EQ(OnlyCellOf(s), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Edges, ScatterCellTest, ::testing::Values(
    CellCase{"Inside", 7, 1, {1, 0}}, CellCase{"MaxX", 10, 1, {2, 0}},
    CellCase{"BelowBoth", -1, -1, {-1, -1}}, CellCase{"MaxY", 5, 4, {1, 2}},
    CellCase{"FarOff", 35, -9, {7, -5}}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

TEST(MCScatterPlotData, AnAxisThatCannotBeCutHasOneCell) {
    // This is cleared so that the check below sees only the message raised by this constructor.
    ClearLastAssertion();
    MCScatterPlotData s(2, 5, 0, 3, 10, 2, true); // y range reversed
    EXPECT_EQ(GetLastAssertion(), "Binning OK for Y");
    // With y reduced to one cell, y = -100 still lands in row 0, and x = 7 lands in column 1.
    ASSERT_TRUE(s.UpdateData(1, 1, 7, -100));
    EXPECT_EQ(OnlyCellOf(s), (Cell{1, 0}));
    // A grid one cell wide in x raises the same kind of message for X.
    MCScatterPlotData t(1, 2, 0, 0, 10, 4, true);
    EXPECT_EQ(GetLastAssertion(), "Binning OK for X");
}

TEST(MCScatterPlotData, OutlierCellAveragesItsPairsAndBadPairsAreRefused) {
    MCScatterPlotData s = SmallGrid();
    // 11/5 = 2.2 and 5/2 = 2.5, while 13/5 = 2.6 and 5.5/2 = 2.75, so both pairs share outlier
    // cell {2, 2}.
    ASSERT_TRUE(s.UpdateData(1, 1, 11, 5) && s.UpdateData(1, 1, 13, 5.5));
    EXPECT_FALSE(s.UpdateData(1, 1, 1, MCCommon_800::MCMV::Missing()));
    EXPECT_FALSE(s.UpdateData(1, 1, std::numeric_limits<double>::infinity(), 1));
    // A zero second weight is refused, just like a missing or infinite coordinate.
    EXPECT_FALSE(s.UpdateData(1, 0, 1, 1));
    // Only the two accepted pairs count; the three refused calls leave no trace.
    EXPECT_EQ(s.GetNCases(), 2.0);
    ASSERT_EQ(s.GetOutlierBinMap().size(), 1u);
    const auto& cell = s.GetOutlierBinMap().at({2, 2});
    EXPECT_EQ(cell.fFreqCount, 2.0);
    // With unit weights the means are (11 + 13) / 2 = 12 and (5 + 5.5) / 2 = 5.25.
    EXPECT_EQ(cell.fMeanX, 12.0);
    EXPECT_EQ(cell.fMeanY, 5.25);
}

// ---- Merging ----

void ExpectSameScatter(const MCScatterPlotData& a, const MCScatterPlotData& b, double rel) {
    EXPECT_EQ(a.GetNCases(), b.GetNCases());
    // Exact equality is used for this value; the weighted sums and means below are compared within
    // the relative tolerance `rel`.
    EXPECT_EQ(a.GetTotalWeight(), b.GetTotalWeight()); // integer frequency weights
    EXPECT_NEAR_REL(a.GetWeightedCount(), b.GetWeightedCount(), rel);
    EXPECT_EQ(a.GetCellFreqCounts(), b.GetCellFreqCounts());
    // The loops use a's layout, so the grid counts are compared first; when b's layout differs,
    // that comparison fails.
    for (std::size_t i = 0; i < a.GetMeansX().size(); ++i) {
        for (std::size_t j = 0; j < a.GetMeansX()[i].size(); ++j) {
            EXPECT_NEAR_REL(a.GetCellWeightedCounts()[i][j], b.GetCellWeightedCounts()[i][j], rel);
            EXPECT_NEAR_REL(a.GetMeansX()[i][j], b.GetMeansX()[i][j], rel) << i << "," << j;
            EXPECT_NEAR_REL(a.GetMeansY()[i][j], b.GetMeansY()[i][j], rel) << i << "," << j;
        }
    }
    ASSERT_EQ(a.GetOutlierBinMap().size(), b.GetOutlierBinMap().size());
    for (const auto& [cell, bin] : a.GetOutlierBinMap()) {
        const auto found = b.GetOutlierBinMap().find(cell);
        ASSERT_NE(found, b.GetOutlierBinMap().end());
        EXPECT_EQ(bin.fFreqCount, found->second.fFreqCount);
        EXPECT_NEAR_REL(bin.fWeightedCount, found->second.fWeightedCount, rel);
        EXPECT_NEAR_REL(bin.fMeanX, found->second.fMeanX, rel);
        EXPECT_NEAR_REL(bin.fMeanY, found->second.fMeanY, rel);
    }
}

// Pairs on the grid and off it, split over three parts (one left empty): merged into an empty
// receiver, and into one part with the others, they equal one object that saw them all. Two
// parts share a cell and an outlier cell. (The merge itself is the histogram's: the split
// streams are tested there.)
TEST(MCScatterPlotData, MergedPartsEqualOnePass) {
    const std::tuple<double, double, double, double> pairs[] = {{1, 1, 1, 1},      {2, 0.5, 7, 3},
                                                                {1, 2, 7.5, 3.5},  {3, 1, 11, 5},
                                                                {1, 1.5, 13, 5.5}, {2, 1, -1, 2}};
    MCScatterPlotData whole = SmallGrid();
    // All three parts copy one layout, as the merge requires.
    std::vector<MCScatterPlotData> parts(3, SmallGrid());
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        const auto [f, g, x, y] = pairs[i];
        ASSERT_TRUE(whole.UpdateData(f, g, x, y));
        // Pairs 0, 2 and 4 go to part 0 and pairs 1, 3 and 5 go to part 1, so part 2 stays empty.
        // Cell {1, 1} (7,3 and 7.5,3.5) and outlier {2, 2} (11,5 and 13,5.5) are each split across
        // both parts.
        ASSERT_TRUE(parts[i % 2].UpdateData(f, g, x, y));
    }
    MCScatterPlotData master = SmallGrid();
    // The receiver starts empty, so the result comes from the parts alone.
    ASSERT_TRUE(master.AddObjects({&parts[0], &parts[1], &parts[2]}).IsOK());
    // Merging sums in another order than one pass, so the means can differ in their last bits.
    ExpectSameScatter(master, whole, 4 * mctest::kEps);
    // The second merge goes into a part that already holds pairs, and the data it owns must be
    // kept.
    ASSERT_TRUE(parts[1].AddObjects({&parts[0], &parts[2]}).IsOK());
    ExpectSameScatter(parts[1], whole, 4 * mctest::kEps);
}

struct MergeCase {
    const char* name;
    // Each case differs from SmallGrid in exactly one property. For example, OtherNx keeps the
    // width of 5 but has 3 cells, and OtherMinX keeps the width but starts at 1.
    MCScatterPlotData other;
};

class ScatterMergeRuleTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ScatterMergeRuleTest, IncompatibleFailsWith390010) {
    MCScatterPlotData receiver = SmallGrid(), other = GetParam().other;
    ASSERT_TRUE(receiver.UpdateData(1, 1, 1, 1));
    ASSERT_TRUE(other.UpdateData(1, 1, 2, 2));
    // This copy is the state that a refused merge must leave untouched.
    const MCScatterPlotData before(receiver);
    EXPECT_EQ(receiver.AddObjects({&other}).GetErrorCode(), 390010);
    // A tolerance of 0 demands that every sum and mean is left exactly as it was.
    ExpectSameScatter(receiver, before, 0.0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Layouts, ScatterMergeRuleTest, ::testing::Values(
    MergeCase{"Raw", MCScatterPlotData(2, 2, 0, 0, 10, 4, false)},
    MergeCase{"OtherNx", MCScatterPlotData(3, 2, 0, 0, 15, 4, true)},
    MergeCase{"OtherNy", MCScatterPlotData(2, 4, 0, 0, 10, 8, true)},
    MergeCase{"OtherMinX", MCScatterPlotData(2, 2, 1, 0, 11, 4, true)},
    MergeCase{"OtherMinY", MCScatterPlotData(2, 2, 0, 1, 10, 5, true)},
    MergeCase{"OtherWidthX", MCScatterPlotData(2, 2, 0, 0, 12, 4, true)},
    MergeCase{"OtherWidthY", MCScatterPlotData(2, 2, 0, 0, 10, 6, true)}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

} // namespace
