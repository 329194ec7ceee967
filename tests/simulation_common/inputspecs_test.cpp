// Simulated and fixed input fields: distributions, autofit candidates, the effective level,
// value labels and the stepped fixed values.
#include "simulation_common/simulatespecs.h"

#include "mctolerance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace MCMCSP_800;
using namespace MCSPConst;

namespace {

DistType AsType(int t) {
    return static_cast<DistType>(t);
}

// Types outside the vocabulary are refused; unknown names give an Unknown element. With several
// distributions there is no final one, but the first one's type is reported; the final
// categories come from a first categorical.
TEST(SimInputSpecs, DistributionsAreAddedForKnownTypesOnly) {
    SimInputSpecs input(true);
    std::vector<std::string> cats{"untouched"};
    input.GetFinalCategories(cats);
    EXPECT_EQ(cats, std::vector<std::string>{"untouched"});
    EXPECT_EQ(input.AddDistribution(AsType(16)), -1);
    EXPECT_EQ(input.AddDistribution(AsType(-1)), -1);
    EXPECT_EQ(input.AddDistribution("DistCategorical"), 0);
    ASSERT_TRUE(input.GetDistribution(0)->AddParameter("cats", std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(input.GetFinalDistribution(), input.GetDistribution(0));
    EXPECT_TRUE(input.IsFinalCategoricalDist());
    input.GetFinalCategories(cats);
    EXPECT_EQ(cats, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(input.AddDistribution("no such name"), 1);
    EXPECT_EQ(input.GetDistribution(1)->GetDistType(), kDistUnknown);
    EXPECT_EQ(input.GetDistribution(2), nullptr);
    EXPECT_EQ(input.GetFinalDistribution(), nullptr);
    EXPECT_EQ(input.GetFinalDistType(), kDistCategorical);
}

// ---------------------------------------------------------------------------------------------

TEST(SimInputSpecs, ValueLabelsNeedMatchingLists) {
    SimInputSpecs input(true);
    input.SetValueLabels(std::vector<double>{1, 2, 2}, {"one", "two", "deux"});
    input.SetValueLabels(std::vector<double>{7, 8, 9}, {"seven", "eight"});
    input.SetValueLabels(std::vector<double>{}, {});
    EXPECT_EQ(input.GetValueLabel(2.0), "two");
    EXPECT_EQ(input.GetValueLabel(8.0), "");
    EXPECT_EQ(input.GetValueLabel(std::string("1")), "");

    // Texts share the label list: a number past its end has no label rather than a stray read.
    input.SetValueLabels(std::vector<std::string>{"x"}, {"ex"});
    EXPECT_EQ(input.GetValueLabel(std::string("x")), "ex");
    EXPECT_EQ(input.GetValueLabel(2.0), "");
}

// ---------------------------------------------------------------------------------------------
// Fixed inputs.

TEST(FixedInputSpecs, SteppedValuesIncludeBothEnds) {
    FixedInputSpecs fixed;
    fixed.SetFixedInput(0, 10, 3);
    // Refused: too few steps, an empty or reversed range, a bound that is not a number.
    fixed.SetFixedInput(0, 10, 1);
    fixed.SetFixedInput(5, 5, 3);
    fixed.SetFixedInput(10, 0, 3);
    fixed.SetFixedInput(0, std::nan(""), 3);
    // Appended to what is there; the ends are exact even where the steps round.
    fixed.SetFixedInput(0.1, 0.7, 7);
    std::vector<double> values;
    fixed.GetInputValue(values);
    ASSERT_EQ(values.size(), 10u);
    EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 3),
              (std::vector<double>{0, 5, 10}));
    EXPECT_EQ(values[3], 0.1);
    EXPECT_EQ(values[9], 0.7);
    for (std::size_t i = 1; i < 6; ++i) {
        EXPECT_NEAR_TOL(values[3 + i], 0.1 + 0.1 * static_cast<double>(i), 0, 4 * mctest::kEps);
    }

    // The widest range steps without overflowing.
    const double big = std::numeric_limits<double>::max();
    FixedInputSpecs wide;
    wide.SetFixedInput(-big, big, 5);
    values.clear();
    wide.GetInputValue(values);
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0], -big);
    EXPECT_EQ(values[2], 0.0);
    EXPECT_NEAR_REL(values[3], big / 2, 4 * mctest::kEps);
    EXPECT_EQ(values[4], big);
}

TEST(FixedInputSpecs, KindFollowsTheFirstValue) {
    FixedInputSpecs fixed;
    EXPECT_FALSE(fixed.IsNumeric() || fixed.IsString());
    fixed.AddInputValue(std::string("low"));
    fixed.AddInputValue(5.0);
    EXPECT_TRUE(fixed.IsString());
    std::vector<std::string> texts{"kept"};
    fixed.GetInputValue(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"kept", "low", "5"}));
}

} // namespace
