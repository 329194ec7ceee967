// Completing a plan: categorical inputs aligned with the host's categories, the contingency
// table trimmed and encoded, and autofit inputs, correlations and the table taken from
// fitting results built by hand.
#include "planfile_testplans.h"

#include "component/mcspassert.h"

#include "mctestfixtures.h"
#include "mctolerance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace planfile_test;
using MCXML_800::MCCatNumEncoder;
using MCXML_800::MCCatVar;
using MCXML_800::MCScaleVar;
using MCXML_800::MCVarList;

namespace {

using Names = std::vector<std::string>;
using Probs = std::vector<double>;
using Rows = std::vector<std::vector<double>>;

// A rescaled probability is one sum and one division away from the quotient the test forms.
constexpr double kProbTol = 4 * mctest::kEps;

SimInputSpecs CatInput(const std::string& name, const Names& cats,
                       const std::vector<Probs>& probSets, bool isString = true) {
    SimInputSpecs input = CategoricalInput(name, cats, probSets);
    input.SetString(isString);
    return input;
}

SimInputSpecs NormalInput(const std::string& name, bool manual, double mean, double stddev) {
    SimInputSpecs input =
        ParamInput(name, manual, kDistNormal, {"mean", "stddev"}, {{mean, stddev}});
    input.SetVarLevel(kLevelContinuous);
    return input;
}

//! An autofit input with no distribution yet and the default candidates of `level`.
SimInputSpecs AutofitInput(const std::string& name, MeasureLevel level, bool isString = false) {
    SimInputSpecs input(false);
    input.SetVarName(name);
    input.SetVarLevel(level);
    input.SetString(isString);
    EXPECT_TRUE(input.SetDefaultAutofit(level));
    return input;
}

void ExpectProbs(const Probs& actual, const Probs& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR_TOL(actual[i], expected[i], kProbTol, kProbTol) << "position " << i;
    }
}

std::unique_ptr<IMCVariable> TextVar(const std::string& name, const Names& cats,
                                     int measure = IMCVariable::kNominalKind) {
    return std::make_unique<MCCatVar>(name, MCCatNumEncoder(cats), false, measure);
}

std::unique_ptr<IMCVariable> NumberVar(const std::string& name, const Probs& cats) {
    return std::make_unique<MCCatVar>(name, MCCatNumEncoder(cats), true, IMCVariable::kOrderedKind);
}

// ---- One categorical input against the host's categories ----------------------------------

struct AlignCase {
    const char* fName;      //!< test name
    Names fPlanCats;        //!< the plan's categories
    Probs fPlanProbs;       //!< their probabilities
    Names fHostTexts;       //!< the host's text categories; none for a numeric variable
    Probs fHostNumbers;     //!< the host's numeric categories
    Names fExpectCats;      //!< categories after alignment
    Probs fExpectProbs;     //!< probabilities after alignment
    Names fExpectUnmatched; //!< plan categories the host lacks
    bool fbExpectAllInvalid;
};

class AlignCategories : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignCategories, FollowsTheHostCategories) {
    const AlignCase& c = GetParam();
    const bool isString = !c.fHostTexts.empty();
    SimInputSpecs input = CatInput("k", c.fPlanCats, {c.fPlanProbs}, isString);
    const std::unique_ptr<IMCVariable> var =
        isString ? TextVar("k", c.fHostTexts) : NumberVar("k", c.fHostNumbers);
    input.AdjustCategories(var.get());

    ASSERT_EQ(input.GetDistElementSize(), 1u);
    EXPECT_EQ(input.GetDistribution(0)->GetDistName(), "Categorical");
    EXPECT_EQ(Values<std::string>(input, 0, 0), c.fExpectCats);
    ExpectProbs(Values(input, 0, 1), c.fExpectProbs);
    EXPECT_EQ(input.GetUnmatchedCagegories(), c.fExpectUnmatched);
    EXPECT_EQ(input.IsAllCategoriesInvalid(), c.fbExpectAllInvalid);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, AlignCategories, ::testing::Values(
    // b is gone: a and c keep their ratio and sum to 1 again; d is new with 0.
    AlignCase{"MissingCategoryRescales", {"a", "b", "c"}, {0.2, 0.3, 0.5}, {"a", "c", "d"}, {},
              {"a", "c", "d"}, {0.2 / 0.7, 0.5 / 0.7, 0.0}, {"b"}, false},
    // Nothing matched: the sum is 0, so nothing is rescaled.
    AlignCase{"NoMatchLeavesZeros", {"a", "b", "c"}, {0.2, 0.3, 0.5}, {"x", "y"}, {},
              {"x", "y"}, {0.0, 0.0}, {"a", "b", "c"}, true},
    // The same categories in another order are left as the plan has them.
    AlignCase{"SameSetIsLeftAlone", {"c", "b", "a"}, {0.5, 0.3, 0.2}, {"a", "b", "c"}, {},
              {"c", "b", "a"}, {0.5, 0.3, 0.2}, {}, false},
    // Host numbers 2.0 and 1.0 are the texts "2" and "1"; the host's order wins.
    AlignCase{"NumbersMatchInDefaultForm", {"1", "2"}, {0.4, 0.6}, {}, {2.0, 1.0, 3.0},
              {"2", "1", "3"}, {0.6, 0.4, 0.0}, {}, false},
    // Texts differ by case: no match is made by folding.
    AlignCase{"MatchIsExact", {"A", "b"}, {0.5, 0.5}, {"a", "b"}, {}, {"a", "b"}, {0.0, 1.0},
              {"A"}, false}),
    mctest::ByName());
// clang-format on

TEST(AlignCategories, EveryDistributionIsAlignedAndTheFirstNamesTheUnmatched) {
    SimInputSpecs input = CatInput("k", {"a", "b", "c"}, {{0.2, 0.3, 0.5}, {0.5, 0.5, 0.0}});
    const std::unique_ptr<IMCVariable> var = TextVar("k", {"a", "c", "d"});
    input.AdjustCategories(var.get());

    ASSERT_EQ(input.GetDistElementSize(), 2u);
    EXPECT_EQ(Values<std::string>(input, 1, 0), (Names{"a", "c", "d"}));
    // Only a (0.5) survives in the second set: rescaled to 1.
    ExpectProbs(Values(input, 1, 1), {1.0, 0.0, 0.0});
    EXPECT_EQ(input.GetUnmatchedCagegories(), (Names{"b"}));

    // Aligning again changes nothing and reports nothing unmatched.
    input.AdjustCategories(var.get());
    EXPECT_EQ(Values<std::string>(input, 0, 0), (Names{"a", "c", "d"}));
    ExpectProbs(Values(input, 0, 1), {0.2 / 0.7, 0.5 / 0.7, 0.0});
    EXPECT_TRUE(input.GetUnmatchedCagegories().empty());
}

TEST(AlignCategories, NothingHappensWithoutAMatchingCategoricalVariable) {
    struct Case {
        const char* fWhat;
        SimInputSpecs fInput;
        std::unique_ptr<IMCVariable> fVar;
    };
    std::vector<Case> cases;
    cases.push_back({"no variable", CatInput("k", {"a"}, {{1.0}}), nullptr});
    cases.push_back(
        {"scale variable", CatInput("k", {"a"}, {{1.0}}), std::make_unique<MCScaleVar>("k")});
    cases.push_back({"string input, numeric variable", CatInput("k", {"1"}, {{1.0}}),
                     NumberVar("k", {1.0, 2.0})});
    cases.push_back({"numeric input, string variable", CatInput("k", {"a"}, {{1.0}}, false),
                     TextVar("k", {"a", "b"})});
    cases.push_back({"categories measured as scale", CatInput("k", {"a"}, {{1.0}}),
                     TextVar("k", {"a", "b"}, IMCVariable::kScaleKind)});
    cases.push_back({"first distribution not categorical", NormalInput("k", true, 0.0, 1.0),
                     TextVar("k", {"a", "b"})});
    for (Case& c : cases) {
        SCOPED_TRACE(c.fWhat);
        const std::string before = c.fInput.GetDistribution(0)->GetLabel();
        c.fInput.AdjustCategories(c.fVar.get());
        EXPECT_EQ(c.fInput.GetDistribution(0)->GetLabel(), before);
        EXPECT_TRUE(c.fInput.GetUnmatchedCagegories().empty());
        EXPECT_FALSE(c.fInput.IsAllCategoriesInvalid());
    }
}

// ---- The whole plan against the host's variables ---------------------------------------------

//! Factors k (a, b, c) and g (x, y) with a four-row table, a Normal input, and a categorical
//! input the host does not know.
SPCSettings TablePlan() {
    SPCSettings plan;
    plan.AddSimulationInput(CatInput("k", {"a", "b", "c"}, {{0.2, 0.3, 0.5}}));
    plan.AddSimulationInput(CatInput("g", {"x", "y"}, {{0.5, 0.5}}));
    plan.AddSimulationInput(NormalInput("n", true, 0.0, 1.0));
    plan.AddSimulationInput(CatInput("unknown", {"u"}, {{1.0}}));
    plan.SetCrstabsFactors({"k", "g"});
    plan.SetCrstabsMatrix({{"a", "x"}, {"b", "x"}, {"c", "y"}, {"b", "y"}});
    plan.SetCrstabsProbs({0.1, 0.2, 0.3, 0.4});
    return plan;
}

MCVarList TableVariables() {
    MCVarList vars;
    vars.Add(TextVar("k", {"a", "c", "d"}));
    vars.Add(TextVar("g", {"y", "x"}));
    vars.Add(std::make_unique<MCScaleVar>("n"));
    return vars;
}

TEST(AdjustCategoricals, RowsOfVanishedCategoriesGoAndCodesAreRecomputed) {
    SPCSettings plan = TablePlan();
    plan.EncodeCatValues();
    ASSERT_TRUE(plan.AreCategEncoded());
    EXPECT_EQ(plan.GetCrstabsEncod(),
              (std::vector<std::vector<int>>{{0, 0}, {1, 0}, {2, 1}, {1, 1}}));

    // Each input is aligned as in AlignCategories; one the host lacks is left alone.
    plan.AdjustCategoricals(TableVariables());
    EXPECT_EQ(Values<std::string>(*plan.GetSimInput("k"), 0, 0), (Names{"a", "c", "d"}));
    EXPECT_EQ(Values<std::string>(*plan.GetSimInput("unknown"), 0, 0), (Names{"u"}));
    EXPECT_EQ(plan.GetSimInput("n")->GetDistribution(0)->GetLabel(), "mean=0 stddev=1");
    EXPECT_EQ(plan.GetCrstabsMatrix(), (std::vector<Names>{{"a", "x"}, {"c", "y"}}));
    ExpectProbs(plan.GetCrstabsProbs(), {0.1 / 0.4, 0.3 / 0.4});

    // c moved to position 1 and two rows went: the old codes would point at the wrong
    // categories and rows.
    EXPECT_FALSE(plan.AreCategEncoded());
    plan.EncodeCatValues();
    EXPECT_EQ(plan.GetCrstabsEncod(), (std::vector<std::vector<int>>{{0, 0}, {1, 1}}));
    // Aligning again changes nothing, and the codes stay.
    plan.AdjustCategoricals(TableVariables());
    EXPECT_TRUE(plan.AreCategEncoded());
}

TEST(EncodeCatValues, UnknownCategoryOrShortRowIsMinusOneAndEncodingHappensOnce) {
    SPCSettings plan = TablePlan();
    plan.SetCrstabsMatrix({{"a", "y"}, {"z", "x"}, {"c"}});
    plan.SetCrstabsProbs({0.5, 0.3, 0.2});
    plan.EncodeCatValues();
    EXPECT_TRUE(plan.AreCategEncoded());
    EXPECT_EQ(plan.GetCrstabsEncod(), (std::vector<std::vector<int>>{{0, 1}, {-1, 0}, {2, -1}}));

    plan.SetCrstabsMatrix({{"c", "y"}});
    plan.EncodeCatValues();
    EXPECT_EQ(plan.GetCrstabsEncod().size(), 3u) << "a second call does nothing";

    SPCSettings noFactors;
    noFactors.EncodeCatValues();
    EXPECT_TRUE(noFactors.AreCategEncoded());
}

TEST(EncodeCatValues, FactorWithoutInputOrFinalDistributionGivesMinusOne) {
    SPCSettings plan;
    plan.AddSimulationInput(CatInput("k", {"a", "b"}, {{0.5, 0.5}, {0.1, 0.9}}));
    plan.AddSimulationInput(CatInput("g", {"x", "y"}, {{0.5, 0.5}}));
    plan.SetCrstabsFactors({"k", "absent", "g"});
    plan.SetCrstabsMatrix({{"a", "q", "y"}});
    plan.SetCrstabsProbs({1.0});

    ClearLastAssertion();
    plan.EncodeCatValues();
    // k has two distributions and so no final one; "absent" is no input.
    EXPECT_EQ(plan.GetCrstabsEncod(), (std::vector<std::vector<int>>{{-1, -1, 1}}));
    EXPECT_FALSE(GetLastAssertion().empty());
    ClearLastAssertion();
}

// ---- Completion from fitting results ---------------------------------------------------------

//! Fitting results for covariates x, m, q and factor k.
class FittedResults : public HandFit {
public:
    explicit FittedResults(bool crosstabs = true) {
        for (const char* name : {"x", "m", "q"}) {
            AddCovariate(name, {kDistNormal, kDistGamma});
        }
        AddFactor("k", {"a", "b"});
        Settings().SetUseCrosstabs(crosstabs);
        SetBest(Covariate(0), kDistGamma, {"shape", "scale"}, {2.0, 3.0});
        SetBest(Covariate(1), kDistNormal, {"mean", "stddev"}, {7.0, 0.5});
        SetBest(Covariate(2), kDistNormal, {"mean", "stddev"}, {-1.0, 2.0});
        SetBest(Factor(0), kDistCategorical, {"a", "b"}, {0.4, 0.6});

        // Correlations of x, m, q: 0.5 (x, m), 0.2 (x, q), 0.1 (m, q).
        MCMath_800::MCSymMatrix& corr = Results().GetCorrMatrix();
        corr.SetIdentity(3);
        corr.SetElem(1, 0, 0.5);
        corr.SetElem(2, 0, 0.2);
        corr.SetElem(2, 1, 0.1);
        Results().GetCrstabsMatrix() = {{"a"}, {"b"}};
        Results().GetCrstabsProbs() = {0.4, 0.6};
    }

    static void SetBest(DFCOutputStats::DFCVarDistInfo& record, DistType type, const Names& names,
                        const Probs& params) {
        record.fDistBestType = type;
        record.fDistBestName = DistType2String(type);
        record.fDistBestParamNames = names;
        record.fDistBestParams = params;
    }
};

//! Autofit x and k, manual m, a continuous manual z and a mapped w not in the results; with
//! `table`, a one-row table of k (b).
SPCSettings CompletionPlan(bool table = false) {
    SPCSettings plan;
    if (table) {
        plan.SetCrstabsFactors({"k"});
        plan.SetCrstabsMatrix({{"b"}});
        plan.SetCrstabsProbs({1.0});
    }
    plan.AddSimulationInput(AutofitInput("x", kLevelContinuous));
    plan.AddSimulationInput(NormalInput("m", true, 100.0, 10.0));
    plan.AddSimulationInput(AutofitInput("k", kLevelCategorical, true));
    plan.AddSimulationInput(NormalInput("z", true, 0.0, 1.0));
    SimInputSpecs mapped = NormalInput("w", true, 0.0, 1.0);
    mapped.SetMapVarName("w_source");
    plan.AddSimulationInput(mapped);
    return plan;
}

TEST(SetDFCOutput, AutofitInputsTableAndCorrelationsAreTaken) {
    FittedResults fit;
    SPCSettings plan = CompletionPlan(true);
    // k has no categories yet: its only code is -1.
    ClearLastAssertion();
    plan.EncodeCatValues();
    ClearLastAssertion();
    EXPECT_EQ(plan.GetCrstabsEncod(), (std::vector<std::vector<int>>{{-1}}));

    plan.SetDFCOutput(fit.Results());
    EXPECT_EQ(plan.GetSimInput("x")->GetFinalDistType(), kDistGamma);
    EXPECT_EQ(Labels(*plan.GetSimInput("x")), (Names{"shape=2 scale=3"}));
    EXPECT_EQ(Labels(*plan.GetSimInput("m")), (Names{"mean=100 stddev=10"}));
    EXPECT_EQ(plan.GetSimInput("k")->GetFinalDistType(), kDistCategorical);
    EXPECT_EQ(Labels(*plan.GetSimInput("k")), (Names{"a=0.4 b=0.6"}));

    // The new table forgets the old codes.
    EXPECT_EQ(plan.GetCrstabsFactors(), (Names{"k"}));
    EXPECT_EQ(plan.GetCrstabsMatrix(), (std::vector<Names>{{"a"}, {"b"}}));
    EXPECT_EQ(plan.GetCrstabsProbs(), (Probs{0.4, 0.6}));
    EXPECT_FALSE(plan.AreCategEncoded());
    plan.EncodeCatValues();
    EXPECT_EQ(plan.GetCrstabsEncod(), (std::vector<std::vector<int>>{{0}, {1}}));

    // q is not a plan input: its row and column are left out, and x and m keep their own
    // correlation. z follows; w is mapped and k categorical.
    EXPECT_EQ(plan.GetCorrVarList(), (Names{"x", "m", "z"}));
    EXPECT_EQ(plan.GetCorrMatrix(), (Rows{{1.0, 0.5, 0.0}, {0.5, 1.0, 0.0}, {0.0, 0.0, 1.0}}));
}

TEST(SetDFCOutput, CorrelationsAlreadyInThePlanAreKept) {
    FittedResults fit;
    SPCSettings plan = CompletionPlan();
    plan.SetCorrMatrixCell("z", "x", 0.3);
    const Names vars = plan.GetCorrVarList();
    const Rows matrix = plan.GetCorrMatrix();

    plan.SetDFCOutput(fit.Results());
    EXPECT_EQ(plan.GetCorrVarList(), vars);
    EXPECT_EQ(plan.GetCorrMatrix(), matrix);
    EXPECT_EQ(plan.GetSimInput("x")->GetDistElementSize(), 1u) << "inputs are still filled";
}

TEST(SetDFCOutput, WithoutCrosstabsOrCellsTheTableIsLeftAlone) {
    FittedResults noCrosstabs(false);
    FittedResults fit;
    DFCOutputStats noCells = fit.Results();
    noCells.GetCrstabsMatrix().clear();
    noCells.GetCrstabsProbs().clear();
    for (const DFCOutputStats* results : {&noCrosstabs.Results(), &noCells}) {
        SPCSettings plan = CompletionPlan(true);
        plan.SetDFCOutput(*results);
        EXPECT_EQ(plan.GetCrstabsMatrix(), (std::vector<Names>{{"b"}}));
        EXPECT_EQ(plan.GetSimInput("k")->GetDistElementSize(), 1u);
    }
}

TEST(SetDFCFieldDist, EmpiricalBestCarriesBoundsSpreadAndProportions) {
    FittedResults fit;
    FittedResults::SetBest(fit.Covariate(0), kDistEmpirical, {"min", "max", "stddev", "probs"},
                           {0.0, 10.0, 2.5, 0.2, 0.3, 0.5});
    SPCSettings plan = CompletionPlan();
    plan.SetDFCFieldDist(fit.Covariate(0));
    const SimInputSpecs& x = *plan.GetSimInput("x");
    ASSERT_EQ(x.GetDistElementSize(), 1u);
    EXPECT_EQ(x.GetDistribution(0)->GetDistType(), kDistEmpirical);
    Names names;
    Probs firsts;
    x.GetDistribution(0)->GetParameterNameValues(names, firsts);
    EXPECT_EQ(names, (Names{"min", "max", "stddev", "probs"}));
    const std::vector<Probs> values{Values(x, 0, 0), Values(x, 0, 1), Values(x, 0, 2),
                                    Values(x, 0, 3)};
    EXPECT_EQ(values, (std::vector<Probs>{{0.0}, {10.0}, {2.5}, {0.2, 0.3, 0.5}}));
}

// A manual input keeps its distribution; a record without a best fit, or an Empirical one
// without proportions, gives nothing.
TEST(SetDFCFieldDist, RecordsThatGiveNothing) {
    const std::tuple<const char*, DistType, Probs> cases[] = {
        {"m", kDistGamma, {2.0, 3.0}},
        {"x", kDistUnknown, {}},
        {"x", kDistEmpirical, {0.0, 1.0, 0.5}}};
    for (const auto& [inputName, type, params] : cases) {
        SCOPED_TRACE(inputName);
        FittedResults fit;
        DFCOutputStats::DFCVarDistInfo& record =
            fit.Covariate(inputName == std::string("m") ? 1 : 0);
        FittedResults::SetBest(record, type, {}, params);
        SPCSettings plan = CompletionPlan();
        const Names before = Labels(*plan.GetSimInput(inputName));
        ClearLastAssertion();
        plan.SetDFCFieldDist(record);
        EXPECT_EQ(Labels(*plan.GetSimInput(inputName)), before) << type;
    }
    ClearLastAssertion();
}

// One row gives no cells; more rows than covariate records have no names for the extra rows;
// no results give nothing. Each time the old cells go.
TEST(GetCorrMatrixCellCollectionFrom, OneRowNoRecordsOrNoResults) {
    FittedResults fit;
    DFCOutputStats oneRow = fit.Results();
    oneRow.GetCorrMatrix().SetIdentity(1);
    DFCOutputStats tooLarge = fit.Results();
    tooLarge.GetCorrMatrix().SetIdentity(4);
    for (const auto& [results, ok] :
         {std::pair{&oneRow, true}, {&tooLarge, false}, {nullptr, false}}) {
        std::vector<SPCSettings::CorrMatrixCell> cells{{"stale", "stale", 9.0}};
        EXPECT_EQ(SPCSettings::GetCorrMatrixCellCollectionFrom(cells, results), ok);
        EXPECT_TRUE(cells.empty());
    }
}

} // namespace
