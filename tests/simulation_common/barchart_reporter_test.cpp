/*
 * Checks UpdateData on a three-category chart, one case per weight and value. Each case first adds
 * weight 1 to category 0 and clears the assertion record. It then checks that the case's update
 * reports acceptance, raises an assertion exactly when it is refused, and leaves the counts and
 * total weight as expected.
 */
#include "simulation_common/mcspbarchartdata.h"

#include "component/mcspassert.h"
#include "mccommon/mcmv.h"

#include <gtest/gtest.h>

using namespace MCMCSP_800;

namespace {

struct CountCase {
    double weight, value;
    bool accepted;
};

class BarChartUpdateTest : public ::testing::TestWithParam<CountCase> {};

// A value is the position of its category, truncated; a refused one asserts and changes nothing.
TEST_P(BarChartUpdateTest, AcceptsOnlyPositionsAndPositiveWeights) {
    const CountCase& c = GetParam();
    MCBarChartData bars(3, false);
    ASSERT_TRUE(bars.UpdateData(1, 0));
    ClearLastAssertion();
    EXPECT_EQ(bars.UpdateData(c.weight, c.value), c.accepted) << c.weight << ", " << c.value;
    EXPECT_EQ(GetLastAssertion().empty(), c.accepted);
    std::vector<double> expected{1, 0, 0};
    if (c.accepted) {
        // Truncation picks the index: value 2.9 goes to category 2, giving counts {1, 0, 1} and
        // total weight 2.
        expected[static_cast<std::size_t>(c.value)] += c.weight;
    }
    EXPECT_EQ(bars.GetCategoryCounts(), expected);
    EXPECT_EQ(bars.GetTotalWeight(), c.accepted ? 1 + c.weight : 1.0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, BarChartUpdateTest, ::testing::Values(
    CountCase{1, 2.9, true}, CountCase{2.5, 0, true}, CountCase{1, 3, false},
    CountCase{1, -0.5, false}, CountCase{1, MCCommon_800::MCMV::Missing(), false},
    CountCase{0, 1, false}, CountCase{-2, 1, false},
    CountCase{MCCommon_800::MCMV::Missing(), 1, false}));
// clang-format on

} // namespace
