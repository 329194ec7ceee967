// The distribution vocabulary against the published tables of names, element names, parameter
// lists, categories and validity, written out here independently of the implementation.
#include "simulation_common/mcspconst.h"
#include "simulation_common/simulatespecs.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <tuple>

using namespace MCMCSP_800;
using namespace MCSPConst;
using MCXML_800::IMCVariable;

namespace {

// One expected row per distribution type: its display name, its element name, its parameter names
// in order, and the category GetDistTypeCategory must return.
struct VocabularyRow {
    int type;
    const char* name;
    const char* elementName;
    std::vector<std::string> parameters;
    int category;
};

// Each row's type equals its index, 0 to 15. The Unknown row has no parameters, and its two names
// are the same.
const VocabularyRow kRows[] = {
    {0, "Binomial", "DistBinomial", {"n", "prob"}, 3},
    {1, "Negbinomial", "DistNegbinomial", {"thresh", "prob", "type"}, 3},
    {2, "Categorical", "DistCategorical", {"cats", "probs"}, 2},
    {3, "Lognormal", "DistLognormal", {"a", "b"}, 1},
    {4, "Normal", "DistNormal", {"mean", "stddev"}, 1},
    {5, "Poisson", "DistPoisson", {"mean"}, 3},
    {6, "Triangular", "DistTriangular", {"min", "max", "mode"}, 1},
    {7, "Uniform", "DistUniform", {"min", "max"}, 1},
    {8, "Weibull", "DistWeibull", {"a", "b", "c"}, 1},
    {9, "Gamma", "DistGamma", {"shape", "scale"}, 1},
    {10, "Beta", "DistBeta", {"shape1", "shape2"}, 1},
    {11, "Exponential", "DistExponential", {"scale"}, 1},
    {12, "Bernoulli", "DistBernoulli", {"prob"}, 3},
    {13, "Empirical", "DistEmpirical", {"min", "max", "stddev", "probs"}, 0},
    {14, "UserRanges", "DistUserRanges", {"min", "max", "probs"}, 1},
    {15, "Unknown", "Unknown", {}, 0},
};

// Casts any int, including values outside the enumeration, so that out-of-range types can be
// passed to the functions under test.
DistType AsType(int t) {
    return static_cast<DistType>(t);
}

TEST(Vocabulary, EveryTypeRoundTripsThroughBothNames) {
    for (const VocabularyRow& row : kRows) {
        SCOPED_TRACE(row.name);
        const DistType t = AsType(row.type);
        EXPECT_EQ(DistType2String(t), row.name);
        EXPECT_EQ(DistType2EleString(t), row.elementName);
        // Both the display name and the element name must map back to the same type.
        EXPECT_EQ(String2DistType(row.name), t);
        EXPECT_EQ(String2DistType(row.elementName), t);
        // The vector is filled with "stale" first, so an exact match with the row shows the call
        // replaces the contents rather than appending to them.
        std::vector<std::string> names{"stale"};
        GetDistributionParameterNames(t, names);
        EXPECT_EQ(names, row.parameters);
        EXPECT_EQ(SimInputSpecs::GetDistTypeCategory(t), row.category);
    }
}

TEST(Vocabulary, ValuesOutsideTheTableAreUnknown) {
    // -1 and 16 lie just outside the table's 0 to 15, and INT_MIN and INT_MAX are the extremes of
    // int; each must behave like Unknown.
    for (const int t : {-1, 16, 100, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(DistType2String(AsType(t)), "Unknown");
        EXPECT_EQ(DistType2EleString(AsType(t)), "Unknown");
        EXPECT_EQ(SimInputSpecs::GetDistTypeCategory(AsType(t)), kLevelUnknown);
        std::vector<std::string> names{"stale"};
        GetDistributionParameterNames(AsType(t), names);
        EXPECT_TRUE(names.empty());
    }
    // Names compare exactly: case, blanks and partial names are unknown.
    for (const char* name : {"normal", "NORMAL", "distNormal", " Normal", "Normal ", "Dist", ""}) {
        EXPECT_EQ(String2DistType(name), kDistUnknown) << name;
    }
}

TEST(Vocabulary, ValidityByLevelMatchesTheTable) {
    // The vector's index is the MeasureLevel value. Levels 0 and 4 accept no type. UserRanges
    // (14), Empirical (13) and Unknown (15) appear in no list, so they are invalid at every level.
    const std::vector<std::vector<int>> validByLevel = {
        {}, {3, 4, 6, 7, 8, 9, 10, 11}, {2}, {0, 1, 5, 12}, {}};
    for (int level = 0; level < static_cast<int>(validByLevel.size()); ++level) {
        // The range -1 to 16 includes one value past each end of the table. For example, type 2 is
        // expected valid only at level 2.
        for (int t = -1; t <= 16; ++t) {
            const auto& valid = validByLevel[static_cast<std::size_t>(level)];
            const bool expected = std::find(valid.begin(), valid.end(), t) != valid.end();
            EXPECT_EQ(SimInputSpecs::CheckValidDist(AsType(t), static_cast<MeasureLevel>(level)),
                      expected)
                << "type " << t << " level " << level;
        }
    }
}

// An empty list passes. Otherwise every type must have the same category, and that category must
// not be 0: Empirical alone fails, and so does any list containing Unknown. UserRanges with Normal
// passes because both have category 1, even though UserRanges is valid at no single level.
TEST(Vocabulary, TypeListsMustShareOneKnownCategory) {
    // clang-format off
    const std::pair<std::vector<DistType>, bool> kLists[] = {
        {{}, true}, {{kDistNormal, kDistGamma, kDistBeta}, true},
        {{kDistUserRanges, kDistNormal}, true}, {{kDistBernoulli, kDistPoisson}, true},
        {{kDistNormal, kDistPoisson}, false}, {{kDistEmpirical}, false},
        {{kDistUnknown, kDistUnknown}, false}, {{kDistNormal, kDistUnknown}, false}};
    // clang-format on
    for (const auto& [types, valid] : kLists) {
        EXPECT_EQ(SimInputSpecs::CheckValidDist(types), valid) << types.size() << " types";
    }
}

// (measurement kind, is an MCCatVar, ordinal flag) -> level.
TEST(Vocabulary, HostKindAndOrdinalFlagDecideTheLevel) {
    // clang-format off
    const std::tuple<int, bool, bool, MeasureLevel> kCases[] = {
        {1, false, false, kLevelContinuous}, {4, false, false, kLevelContinuous},
        {1, true, true, kLevelContinuous}, {2, false, false, kLevelCategorical},
        {3, false, false, kLevelCategorical}, {2, true, false, kLevelCategorical},
        {3, true, false, kLevelCategorical}, {2, true, true, kLevelOrdinal},
        {3, true, true, kLevelOrdinal}, {0, false, false, kLevelUnknown},
        {5, true, true, kLevelUnknown}, {-1, false, false, kLevelUnknown}};
    // clang-format on
    for (const auto& [kind, catVar, ordinal, expected] : kCases) {
        // A new variable is built for each case. Only MCCatVar takes the ordinal flag, so the
        // ordinal flag only matters for MCCatVar variables.
        std::unique_ptr<IMCVariable> variable;
        if (catVar) {
            variable = std::make_unique<MCXML_800::MCCatVar>(
                "v", MCXML_800::MCCatNumEncoder(std::vector<double>{1, 2}), ordinal, kind);
        } else {
            variable = std::make_unique<MCXML_800::MCScaleVar>("v", kind);
        }
        // Kind 1 gives continuous even for an ordinal MCCatVar. Kinds 2 and 3 depend on the
        // ordinal flag. Kinds 0, 5 and -1 give unknown.
        EXPECT_EQ(GetMCSPMeasureLevel(variable.get()), expected) << kind << catVar << ordinal;
    }
    // A null variable yields unknown rather than failing.
    EXPECT_EQ(GetMCSPMeasureLevel(nullptr), kLevelUnknown);
}

} // namespace
