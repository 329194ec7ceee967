// The distribution element: its parameter checks as one table, the positions of list values,
// and the label of a broken shape.
#include "component/mcspassert.h"
#include "mccommon/mcmv.h"
#include "simulation_common/simulatespecs.h"

#include <gtest/gtest.h>

#include <limits>

using namespace MCMCSP_800;
using namespace MCSPConst;
using MCCommon_800::MCMV;

namespace {

//! Collects every assertion raised while it lives.
struct AssertionLog {
    AssertionLog() : fPrevious(SetAssertionHandler(&Record)) { Texts().clear(); }
    ~AssertionLog() { SetAssertionHandler(fPrevious); }
    static std::vector<std::string>& Texts() {
        static std::vector<std::string> texts;
        return texts;
    }
    static void Record(const char* text, const char*, int) { Texts().push_back(text); }
    AssertionHandler fPrevious;
};

using Numbers = std::vector<double>;
using Texts = std::vector<std::string>;

//! An element of type `t` with numeric parameters (one value: the scalar form), each of which
//! must be accepted.
DistInfoElem Make(DistType t, const std::vector<std::pair<const char*, Numbers>>& numbers) {
    DistInfoElem e;
    e.SetDistType(t);
    for (const auto& [name, values] : numbers) {
        EXPECT_TRUE(values.size() == 1 ? e.AddParameter(name, values[0])
                                       : e.AddParameter(name, values))
            << name;
    }
    return e;
}

DistInfoElem MakeCategorical(const Texts& cats, const Numbers& probs) {
    DistInfoElem e;
    e.SetDistType(kDistCategorical);
    EXPECT_TRUE(e.AddParameter("cats", cats));
    EXPECT_TRUE(e.AddParameter("probs", probs));
    return e;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------------------------
// Parameter checks: (distribution, name, form, value or list, accepted).

enum class Form { kScalar, kList, kText, kTextList };

struct ParamCase {
    const char* label;
    DistType type;
    const char* name;
    Form form;
    std::vector<double> values;
    bool accepted;
};

class ParameterCheck : public ::testing::TestWithParam<ParamCase> {};

} // namespace

TEST_P(ParameterCheck, AcceptsOrRefusesWithoutSideEffects) {
    const ParamCase& c = GetParam();
    DistInfoElem e;
    e.SetDistType(c.type);
    ASSERT_TRUE(e.AddParameter("unrelated", 1.0)); // an unknown name is kept unchecked
    const std::size_t before = e.GetParameterSize();
    const std::vector<std::string> texts{"x", "y"};
    const bool accepted = c.form == Form::kText       ? e.AddParameter(c.name, texts[0])
                          : c.form == Form::kTextList ? e.AddParameter(c.name, texts)
                          : c.form == Form::kList     ? e.AddParameter(c.name, c.values)
                                                      : e.AddParameter(c.name, c.values.at(0));
    const std::size_t count = c.form == Form::kTextList ? 2u
                              : c.form == Form::kList   ? c.values.size()
                                                        : 1u;
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(e.GetParameterSize(), before + (accepted ? 1 : 0));
    if (accepted) {
        EXPECT_EQ(e.GetParamValueSize(before), count);
    }
}

// Numbers under an unknown name are kept unchecked, texts are refused; the scalar form checks
// only some ranges, the list form all.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, ParameterCheck, ::testing::Values(
    ParamCase{"NoTypeNumber", kDistUnknown, "mean", Form::kScalar, {-1}, true},
    ParamCase{"NoTypeText", kDistUnknown, "mean", Form::kText, {}, false},
    ParamCase{"ForeignNameNumber", kDistNormal, "prob", Form::kList, {5}, true},
    ParamCase{"ForeignNameText", kDistNormal, "prob", Form::kText, {}, false},
    ParamCase{"NameIsCaseSensitive", kDistCategorical, "Cats", Form::kTextList, {}, false},
    ParamCase{"LegalText", kDistNormal, "mean", Form::kText, {}, true},
    ParamCase{"TextsAreNotRangeChecked", kDistCategorical, "probs", Form::kTextList, {}, true},
    ParamCase{"ScalarShapeUnchecked", kDistGamma, "shape", Form::kScalar, {-1}, true},
    ParamCase{"ScalarThreshUnchecked", kDistNegbinomial, "thresh", Form::kScalar, {0.5}, true},
    ParamCase{"PoissonMeanZero", kDistPoisson, "mean", Form::kScalar, {0}, false},
    ParamCase{"NegBinProbOne", kDistNegbinomial, "prob", Form::kScalar, {1}, true},
    ParamCase{"NegBinProbZero", kDistNegbinomial, "prob", Form::kScalar, {0}, false},
    ParamCase{"NegBinTypeUnchecked", kDistNegbinomial, "type", Form::kScalar, {2}, true},
    ParamCase{"BinomialProbZero", kDistBinomial, "prob", Form::kScalar, {0}, true},
    ParamCase{"BernoulliProbNegative", kDistBernoulli, "prob", Form::kScalar, {-0.1}, false},
    ParamCase{"BernoulliProbNaN", kDistBernoulli, "prob", Form::kScalar, {kNaN}, false},
    ParamCase{"EmpiricalScalarProbs", kDistEmpirical, "probs", Form::kScalar, {2}, false},
    ParamCase{"EmptyListPasses", kDistNormal, "stddev", Form::kList, {}, true},
    ParamCase{"ListShape", kDistGamma, "shape", Form::kList, {-1}, false},
    ParamCase{"ListStddevNaN", kDistNormal, "stddev", Form::kList, {kNaN}, false},
    ParamCase{"ListSecondValueFails", kDistNormal, "stddev", Form::kList, {1, -1}, false},
    ParamCase{"ListThreshBelowOne", kDistNegbinomial, "thresh", Form::kList, {0.5}, false},
    ParamCase{"ListThreshOne", kDistNegbinomial, "thresh", Form::kList, {1}, true},
    ParamCase{"ListPoissonMean", kDistPoisson, "mean", Form::kList, {2, 0}, false},
    ParamCase{"ListBinomialProbZero", kDistBinomial, "prob", Form::kList, {0}, false},
    ParamCase{"ListNegBinType", kDistNegbinomial, "type", Form::kList, {2}, false},
    ParamCase{"ListNegBinTypeTrials", kDistNegbinomial, "type", Form::kList, {1}, true},
    ParamCase{"CategoricalProbs", kDistCategorical, "probs", Form::kList, {0, 1}, true},
    ParamCase{"CategoricalProbsAboveOne", kDistCategorical, "probs", Form::kList, {0.5, 2}, false},
    ParamCase{"EmpiricalProbsUnchecked", kDistEmpirical, "probs", Form::kList, {0.5, 2}, true},
    ParamCase{"UserRangesProbs", kDistUserRanges, "probs", Form::kList, {1.1}, false}),
    [](const ::testing::TestParamInfo<ParamCase>& row) { return std::string(row.param.label); });
// clang-format on

// ---------------------------------------------------------------------------------------------

// Out of range, the scalar forms leave their outputs and the list forms clear the values. An
// empty list must not hand out the next parameter's value. Numbers read as texts in the default
// stream form; texts read as numbers when they are.
TEST(DistInfoElem, ValuesAreReadByPositionAndSafely) {
    const DistInfoElem e = Make(kDistEmpirical, {{"min", {}}, {"max", {9, 10}}});
    std::string name = "kept";
    double value = -1;
    Numbers values{99};
    e.GetParameterNameValue(2, name, value);
    e.GetParameterNameValue(2, name, values);
    EXPECT_TRUE(name == "kept" && value == -1 && values.empty());
    EXPECT_EQ(e.GetParamValueSize(2), 0u);
    std::string text = "stale";
    e.GetParameterNameValue(0, name, value);
    e.GetParameterNameValue(0, name, text);
    EXPECT_TRUE(MCMV::IsMissing(value));
    EXPECT_EQ(text, "");
    Numbers firsts;
    Texts names;
    e.GetParameterNameValues(names, firsts);
    EXPECT_EQ(names, (Texts{"min", "max"}));
    EXPECT_TRUE(firsts.size() == 2 && MCMV::IsMissing(firsts[0]) && firsts[1] == 9);

    DistInfoElem cat = Make(kDistCategorical, {{"cats", {1, 2.5}}});
    ASSERT_TRUE(cat.AddParameter("probs", Texts{"0.25", "x"}));
    Texts texts;
    cat.GetParameterNameValue(0, name, texts);
    cat.GetParameterNameValue(1, name, values);
    EXPECT_EQ(texts, (Texts{"1", "2.5"}));
    EXPECT_TRUE(values.size() == 2 && values[0] == 0.25 && MCMV::IsMissing(values[1]));
}

// A shape whose lists do not match is reported, and its label reads only what is there.
TEST(DistInfoElem, BrokenShapesAreReportedAndLabelStaysInBounds) {
    DistInfoElem catsOnly;
    catsOnly.SetDistType(kDistCategorical);
    ASSERT_TRUE(catsOnly.AddParameter("cats", Texts{"a"}));
    const std::pair<DistInfoElem, const char*> cases[] = {
        {MakeCategorical({"a", "b", "c"}, {0.25, 0.75}), "a=0.25 b=0.75"},
        {catsOnly, ""},
        {Make(kDistUserRanges, {{"min", {0, 10}}, {"max", {10}}}), ""},
        {Make(kDistNegbinomial, {{"thresh", {2}}}), "threshold=2(Failures)"},
        {Make(kDistEmpirical, {}), ""}};
    for (const auto& [element, label] : cases) {
        AssertionLog log;
        EXPECT_EQ(element.GetLabel(), label);
        EXPECT_FALSE(log.Texts().empty()) << label;
    }
}

// Reading the wrong kind is reported and gives a neutral value, never garbage.
TEST(MCDataValue, ReadingTheWrongKindIsReported) {
    EXPECT_EQ(MCDataValue(" 2.5 ").GetAsNumeric(), 2.5);
    EXPECT_EQ(MCDataValue(1000000).GetAsString(), "1000000");
    AssertionLog log;
    EXPECT_TRUE(MCMV::IsMissing(MCDataValue("x").GetNumeric()));
    EXPECT_EQ(MCDataValue(2.5).GetInteger(), 0);
    EXPECT_EQ(MCDataValue(2.5).GetString(), "");
    EXPECT_EQ(log.Texts().size(), 3u);
}
