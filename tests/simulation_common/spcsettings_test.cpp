// The plan in memory: correlation cells and their listing, the correlation matrix from a
// symmetric matrix, stop-criteria lookup, the duplicate and iteration rules of inputs, and the
// checks and completion against the host's variables (model targets by level).
#include "planfile_testplans.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace planfile_test;

namespace {

using Rows = std::vector<std::vector<double>>;
using Names = std::vector<std::string>;

// Builds a simulated input with `nDists` distributions, categorical for a categorical level and
// normal for any other; with nDists = 0 it has none.
SimInputSpecs Input(const std::string& name, MeasureLevel level, int nDists = 1,
                    bool manual = true) {
    SimInputSpecs input(manual);
    input.SetVarName(name);
    input.SetVarLevel(level);
    for (int i = 0; i < nDists; ++i) {
        // The result of AddDistribution is not needed here and is dropped.
        static_cast<void>(
            input.AddDistribution(level == kLevelCategorical ? kDistCategorical : kDistNormal));
    }
    return input;
}

//! The plan's correlation cells as "(row,col,value)"; cells listed before are dropped.
std::string CellText(const SPCSettings& plan) {
    // The stale cell proves that the collection is cleared before it is filled.
    std::vector<SPCSettings::CorrMatrixCell> cells{{"stale", "stale", 9.0}};
    plan.GetCorrMatrixCellCollection(cells);
    std::ostringstream os;
    for (const SPCSettings::CorrMatrixCell& cell : cells) {
        // Cells are written as (row, column, value), in the order the plan lists them.
        os << "(" << cell.fRowVar << "," << cell.fColVar << "," << cell.fValue << ")";
    }
    return os.str();
}

} // namespace

// The first cell registers its column, then its row; both orders of a pair name one cell and
// the later call wins; a variable with itself keeps the diagonal.
TEST(SPCSettingsCorrelation, CellsLandInTheLowerTriangleWhateverTheirOrder) {
    SPCSettings plan;
    // Column b is registered before row a, so b gets index 0 and a gets index 1; the value goes to
    // row 1, column 0.
    plan.SetCorrMatrixCell("a", "b", 0.1);  // vars b, a
    plan.SetCorrMatrixCell("c", "a", -0.2); // c new: row 2, column of a = 1
    plan.SetCorrMatrixCell("b", "c", 0.7);  // row 2 (c), column 0 (b)
    plan.SetCorrMatrixCell("b", "a", 0.15); // the first pair again
    // The diagonal always stays 1, so this 0.5 is ignored.
    plan.SetCorrMatrixCell("c", "c", 0.5);
    EXPECT_EQ(plan.GetCorrVarList(), (Names{"b", "a", "c"}));
    EXPECT_EQ(plan.GetCorrMatrix(), (Rows{{1.0}, {0.15, 1.0}, {0.7, -0.2, 1.0}}));
    // Cells are listed row by row, from column 0 up to the diagonal. The 0.1 of the first pair has
    // been replaced by 0.15, because both orders of a pair name the same cell.
    EXPECT_EQ(CellText(plan), "(b,b,1)(a,b,0.15)(a,a,1)(c,b,0.7)(c,a,-0.2)(c,c,1)");

    SPCSettings self;
    self.SetCorrMatrixCell("x", "x", 0.5);
    // A variable paired with itself is registered once and keeps its diagonal of 1.
    EXPECT_EQ(CellText(self), "(x,x,1)");
}

TEST(SPCSettingsCorrelation, ShortAppendedRowIsWidenedNotOverrun) {
    SPCSettings plan;
    plan.SetCorrVarList({"a", "b", "c"});
    plan.AddCorrMatrixRow({1.0});
    plan.AddCorrMatrixRow({0.0, 1.0});
    // Row 2 of a lower triangle would hold 3 values, but this row holds 1.
    plan.AddCorrMatrixRow({1.0}); // shorter than row 2 of the triangle
    plan.SetCorrMatrixCell("c", "b", 0.4);
    // Setting column 1 widens the row only as far as that column, to {1.0, 0.4}, not to the full
    // length of 3.
    EXPECT_EQ(plan.GetCorrMatrix()[2], (std::vector<double>{1.0, 0.4}));
}

TEST(SPCSettingsCorrelation, RowsWithoutAVariableAreNotListed) {
    SPCSettings plan;
    plan.SetCorrVarList({"a"});
    plan.AddCorrMatrixRow({1.0});
    plan.AddCorrMatrixRow({0.5, 1.0});
    // Row 1 has no variable in the list, so only row 0 is listed.
    EXPECT_EQ(CellText(plan), "(a,a,1)");
}

TEST(SPCSettingsCorrelation, InitKeepsContinuousAndOrdinalInputsWithIdentity) {
    SPCSettings plan;
    plan.AddSimulationInput(Input("c", kLevelContinuous));
    plan.AddSimulationInput(Input("k", kLevelCategorical));
    plan.AddSimulationInput(Input("o", kLevelOrdinal, 0));
    plan.SetCorrMatrixCell("k", "c", 0.9);
    // This rebuilds the matrix from the inputs: the categorical k drops out, the ordinal o stays
    // even though it has no distribution, and the earlier (k, c) cell is discarded.
    plan.InitCorrMatrix();
    EXPECT_EQ(plan.GetCorrVarList(), (Names{"c", "o"}));
    // Here the rows are full squares of an identity matrix, not the triangle made by
    // SetCorrMatrixCell.
    EXPECT_EQ(plan.GetCorrMatrix(), (Rows{{1.0, 0.0}, {0.0, 1.0}}));
}

TEST(SPCSettingsCorrelation, SymmetricMatrixFillsFullRowsAndIdentityBeyond) {
    SPCSettings plan;
    plan.SetCorrVarList({"a", "b"});
    plan.AddCorrMatrixRow({1.0});
    // A 3 by 3 matrix cannot fit a list of two variables.
    EXPECT_FALSE(plan.SetDFCCorrMatrix(MCMath_800::MCSymMatrix(3))) << "larger than the list";
    // The refused call still leaves the matrix empty, so the earlier row is gone.
    EXPECT_TRUE(plan.GetCorrMatrix().empty());

    plan.SetCorrVarList({"a", "b", "c"});
    MCMath_800::MCSymMatrix m(2);
    m.SetElem(0, 0, 1.0);
    m.SetElem(1, 1, 1.0);
    m.SetElem(1, 0, -0.25);
    ASSERT_TRUE(plan.SetDFCCorrMatrix(m));
    // The 2 by 2 values fill the first rows and columns; c, which lies beyond them, gets an
    // identity row and column.
    EXPECT_EQ(plan.GetCorrMatrix(), (Rows{{1.0, -0.25, 0.0}, {-0.25, 1.0, 0.0}, {0.0, 0.0, 1.0}}));
    // Full rows list the lower triangle only.
    EXPECT_EQ(CellText(plan), "(a,a,1)(b,a,-0.25)(b,b,1)(c,a,0)(c,b,0)(c,c,1)");
}

// A single criterion answers for any target; with two the target name decides.
TEST(SPCSettingsStopCriteria, SingleCriterionAnswersForAnyTarget) {
    SPCSettings plan;
    double threshold = 0.0;
    UnitType unit = kUnitValue;
    double level = 0.0;
    EXPECT_FALSE(plan.GetStopCriteriaMean("t", threshold, unit, level));
    plan.SetStopCriteriaMean("profit", 2.5, kUnitPercent, 0.9);
    // With one criterion stored, its values answer for any target, even one named nowhere.
    ASSERT_TRUE(plan.GetStopCriteriaMean("other", threshold, unit, level));
    EXPECT_TRUE(threshold == 2.5 && unit == kUnitPercent && level == 0.9);
    plan.SetStopCriteriaMean("cost", 7.0, kUnitValue, 0.99);
    // Once two criteria exist, an unknown target finds nothing.
    EXPECT_FALSE(plan.GetStopCriteriaMean("other", threshold, unit, level));
    ASSERT_TRUE(plan.GetStopCriteriaMean("cost", threshold, unit, level));
    EXPECT_EQ(threshold, 7.0);
    // Criteria set through SetStopCriteriaMean are listed among the point values with the mean
    // statistic.
    EXPECT_EQ(plan.GetStopCriteriaPointValue().front().fStatistic, kStatisticMean);

    SideType side = kSideRight;
    TailType type = kTailValue;
    int frequency = 0;
    plan.SetStopCriteriaTails("a", 10.0, kSideLeft, kTailPercentile, 50);
    // Tail criteria follow the same single-or-named rule as the mean criteria.
    ASSERT_TRUE(plan.GetStopCriteriaTails("zzz", threshold, side, type, frequency));
    EXPECT_TRUE(side == kSideLeft && type == kTailPercentile && frequency == 50);
    plan.SetStopCriteriaTails("b", 20.0, kSideRight, kTailValue, 5);
    EXPECT_FALSE(plan.GetStopCriteriaTails("zzz", threshold, side, type, frequency));
    ASSERT_TRUE(plan.GetStopCriteriaTails("b", threshold, side, type, frequency));
    EXPECT_TRUE(threshold == 20.0 && frequency == 5);
}

TEST(SPCSettingsInputs, NamesAreUniqueAcrossSimulatedAndFixedInputs) {
    SPCSettings plan;
    // The first input to claim a name keeps it, whether it is fixed or simulated.
    plan.AddFixedInput("f", std::vector<double>{1.0}, "");
    plan.AddSimulationInput(Input("f", kLevelContinuous));
    plan.AddSimulationInput(Input("s", kLevelContinuous));
    // This is refused because s is already taken; the continuous level of the first s stays.
    plan.AddSimulationInput(Input("s", kLevelOrdinal));
    plan.AddFixedInput("s", std::vector<std::string>{"x"}, "");
    // This is refused because f exists, so f keeps its single value.
    plan.AddFixedInput("f", 0.0, 10.0, 3, "");
    // A range that yields only one value is not added.
    plan.AddFixedInput("one", 0.0, 1.0, 1, ""); // one value is no range
    ASSERT_EQ(plan.GetSimulationInput().size(), 1u);
    EXPECT_EQ(plan.GetSimInput("s")->GetMeasurementLevel(), kLevelContinuous);
    ASSERT_EQ(plan.GetFixedInput().size(), 1u);
    EXPECT_EQ(plan.GetFixedInput("f")->GetInputValueSize(), 1u);
    EXPECT_TRUE(plan.CheckExist("f"));
    // Name lookup is case-sensitive.
    EXPECT_FALSE(plan.CheckExist("F"));
}

TEST(SPCSettingsInputs, LastInputWithSeveralValuesDecidesTheIteration) {
    SPCSettings plan;
    const auto iteration = [&plan] {
        return std::pair{plan.GetIterationIndex(), plan.GetIterationType()};
    };
    // A plan without inputs reports index -1 and no iteration.
    EXPECT_EQ(iteration(), std::pair(-1, SPCSettings::kIterNone));
    plan.AddSimulationInput(Input("a", kLevelContinuous));
    plan.AddSimulationInput(Input("b", kLevelContinuous, 2, true));
    // b is the only input so far with several distributions, so the iteration uses index 1, its
    // position among the simulated inputs.
    EXPECT_EQ(iteration(), std::pair(1, SPCSettings::kIterManualInput));
    plan.AddFixedInput("f1", std::vector<double>{1.0}, "");
    plan.AddFixedInput("f2", 0.0, 1.0, 5, "");
    // Index 1 is now f2's position among the fixed inputs, and the type tells which list it refers
    // to.
    EXPECT_EQ(iteration(), std::pair(1, SPCSettings::kIterFixedInput));
    plan.AddSimulationInput(Input("c", kLevelContinuous, 3, false));
    // A single value or distribution changes nothing.
    plan.AddFixedInput("f3", std::vector<std::string>{"x"}, "");
    // c, at simulated position 2, was built with manual = false, so it gives the autofit type; f3
    // has a single value and does not take over.
    EXPECT_EQ(iteration(), std::pair(2, SPCSettings::kIterAutofitInput));
}

namespace {

// The host's data holds two scale variables x and y, a categorical k, a numerically coded grade,
// and a scale f.
MCXML_800::MCVarList HostVariables() {
    MCXML_800::MCVarList vars;
    vars.Add(std::make_unique<MCXML_800::MCScaleVar>("x"));
    vars.Add(std::make_unique<MCXML_800::MCScaleVar>("y"));
    vars.Add(std::make_unique<MCXML_800::MCCatVar>(
        "k", MCXML_800::MCCatNumEncoder(std::vector<std::string>{"a", "b"})));
    // The extra `true` makes grade the variable that completion turns into an ordinal target
    // below.
    vars.Add(std::make_unique<MCXML_800::MCCatVar>(
        "grade", MCXML_800::MCCatNumEncoder(std::vector<double>{1.0, 2.0}), true));
    vars.Add(std::make_unique<MCXML_800::MCScaleVar>("f"));
    return vars;
}

} // namespace

TEST(SPCSettingsVarInfo, ValidationNeedsInputsInTheDataAndPlanInputsAsFactors) {
    const MCXML_800::MCVarList vars = HostVariables();
    SPCSettings plan;
    plan.AddSimulationInput(Input("x", kLevelContinuous));
    plan.AddSimulationInput(Input("k", kLevelCategorical));
    plan.AddFixedInput("f", std::vector<double>{1.0}, "");
    plan.SetCorrMatrixCell("x", "x", 1.0);
    plan.SetCrstabsFactors({"k"});
    EXPECT_TRUE(plan.ValidateVarInfo(vars));

    // Each variant copies the valid plan and breaks exactly one rule.
    SPCSettings factorIsFixed = plan;
    factorIsFixed.SetCrstabsFactors({"k", "f"});
    // A crosstab factor must be a simulated input, so the fixed f fails.
    EXPECT_FALSE(factorIsFixed.ValidateVarInfo(vars));

    SPCSettings corrIsUnknown = plan;
    // y exists in the host's data but is not a plan input, so a correlation with it fails.
    corrIsUnknown.SetCorrMatrixCell("y", "x", 0.5); // y is data, not a plan input
    EXPECT_FALSE(corrIsUnknown.ValidateVarInfo(vars));

    SPCSettings inputNotInData = plan;
    inputNotInData.AddFixedInput("absent", std::vector<double>{1.0}, "");
    // Every plan input must exist in the host's data.
    EXPECT_FALSE(inputNotInData.ValidateVarInfo(vars));
}

// Completion fills the unknown levels of the first model file; its targets are then split by
// level, an unknown one counting as continuous and an ordinal one as categorical.
TEST(SPCSettingsVarInfo, CompletionFillsUnknownLevelsOfTheFirstModelOnly) {
    SPCSettings plan;
    EXPECT_TRUE(plan.GetContinuousModelTargets().empty());
    for (const char* name : {"x", "k", "grade", "nowhere"}) {
        // nowhere is absent from the host's variables, so its level stays unknown.
        plan.AddModelTarget(Target(name, kLevelUnknown));
    }
    // A known level is kept even though the host calls y scale.
    plan.AddModelTarget(Target("y", kLevelCategorical)); // already known: kept
    SPCSettings::ModelFileElem second;
    second.fvTargets.push_back(Target("x", kLevelUnknown));
    // This target belongs to the second model file, which completion does not touch.
    plan.AddModelFileInfo(second);

    plan.CompleteVarInfo(HostVariables());
    std::vector<MeasureLevel> levels;
    for (const SPCSettings::ModelFileElem& file : plan.GetModelFileInfo()) {
        for (const SPCSettings::ModelFileTarget& target : file.fvTargets) {
            levels.push_back(target.fMeasurementLevel);
        }
    }
    // The levels run in file order: the first file holds x, k, grade, nowhere and y, then comes
    // the second file's x.
    EXPECT_EQ(levels, (std::vector<MeasureLevel>{kLevelContinuous, kLevelCategorical, kLevelOrdinal,
                                                 kLevelUnknown, kLevelCategorical, kLevelUnknown}));
    const auto names = [](const std::vector<const SPCSettings::ModelFileTarget*>& targets) {
        Names out;
        for (const SPCSettings::ModelFileTarget* target : targets) {
            out.push_back(target->fName);
        }
        return out;
    };
    // Only the first file's targets are split; nowhere counts as continuous, and the ordinal grade
    // counts as categorical.
    EXPECT_EQ(names(plan.GetContinuousModelTargets()), (Names{"x", "nowhere"}));
    EXPECT_EQ(names(plan.GetCategoricalModelTargets()), (Names{"k", "grade", "y"}));
}
