// The plan file writer: the written text is parsed again and checked for the exact elements,
// attributes, words and number forms of the format, and for the failures of the builders.
#include "planfile_testplans.h"

#include "mctestfixtures.h"

#include <gtest/gtest.h>


using namespace planfile_test;

TEST(PlanFileWrite, EmptyPlanHoldsHeaderAndSettingsOnly) {
    const WrittenDoc doc(Written(SPCSettings()));
    EXPECT_EQ(doc.Children(""), "Header Settings");
    EXPECT_EQ(doc.Attrs("Settings"), "numberOfCriteria=0 simulatedCases=100000");
    EXPECT_EQ(doc.Children("Settings"), "");
}

// Every section of the rich plan, element by element. Level 0 and storage 0 are written as
// continuous and double, a filter without bounds is an empty element, a missing standard
// deviation or correlation is ".", the Negative binomial's type sits on the distribution
// element, each Category carries the probabilities of all distributions, and a number keeps
// all the digits it needs (0.1 + 0.2).
struct Section {
    const char* fPath;
    const char* fTree;
};

// clang-format off
const Section kRichSections[] = {
        {"ModelFiles",
         "ModelFiles(numberOfFiles=2)[ModelFile(customModels=no file=models/profit.xml "
         "numberOfTargets=4)[Target(excludeFromOutput=no mappedName=profit_pred "
         "measurementLevel=continuous name=profit outputFormat=F8.2)[TargetFilter(high=1000000 "
         "includeHigh=yes includeLow=no low=0) Comment] Target(excludeFromOutput=yes "
         "measurementLevel=categorical name=risk) Target(excludeFromOutput=no "
         "measurementLevel=continuous name=score) Target(excludeFromOutput=no "
         "measurementLevel=ordinal name=grade)[TargetFilter(high=4.5 includeHigh=no)]] "
         "ModelFile(customModels=yes file=models/custom model.xml "
         "numberOfTargets=1)[Target(excludeFromOutput=no measurementLevel=continuous "
         "name=alt)[TargetFilter]]]"},
        {"SimulatedFields/SimulatedField[0]",
         "SimulatedField(autofitted=no excludeFromOutput=no locked=no mappedName=unit_price "
         "measurementLevel=continuous min=0 name=price numberOfTargets=2 outputFormat=F6.2 "
         "valueType=integer)[DistNormal(numberOfParamSets=2)[Parameters(mean=25 stddev=2.5) "
         "Parameters(mean=30 stddev=0.1)] AssociatedTarget(name=profit) "
         "AssociatedTarget(name=risk) ValueLabels[ValueLabel(displayValue=free value=0) "
         "ValueLabel(displayValue=top price value=99.5)]]"},
        {"SimulatedFields/SimulatedField[1]",
         "SimulatedField(autofitted=yes excludeFromOutput=yes locked=yes max=2000 "
         "measurementLevel=continuous name=demand numberOfTargets=0 "
         "valueType=double)[DistTriangular(numberOfParamSets=1)[Parameters(max=1500 min=800 "
         "mode=1000)] AutofitDistList[DistName(name=Lognormal) DistName(name=Normal) "
         "DistName(name=Triangular) DistName(name=Uniform) DistName(name=Weibull) "
         "DistName(name=Gamma) DistName(name=Beta) DistName(name=Exponential)]]"},
        {"SimulatedFields/SimulatedField[2]",
         "SimulatedField(autofitted=no excludeFromOutput=no locked=yes "
         "measurementLevel=categorical name=region numberOfTargets=0 "
         "valueType=string)[DistCategorical(numberOfCategories=3)[Category(value=north)["
         "Probability(value=0.4)] Category(value=south)[Probability(value=0.35)] "
         "Category(value=west)[Probability(value=0.25)]]]"},
        {"SimulatedFields/SimulatedField[3]",
         "SimulatedField(autofitted=no excludeFromOutput=no locked=yes "
         "measurementLevel=categorical name=segment numberOfTargets=0 "
         "valueType=string)[DistCategorical(numberOfCategories=2)[Category(value=a)["
         "Probability(value=0.2) Probability(value=0.5)] "
         "Category(value=b)[Probability(value=0.8) Probability(value=0.5)]]]"},
        {"SimulatedFields/SimulatedField[4]",
         "SimulatedField(autofitted=no excludeFromOutput=no locked=yes "
         "measurementLevel=continuous name=bins numberOfTargets=0 "
         "valueType=date)[DistUserRanges(numberOfIntervals=2)[Interval(max=10 "
         "min=0)[Probability(value=0.4)] Interval(max=20 min=10)[Probability(value=0.6)]]]"},
        {"SimulatedFields/SimulatedField[5]",
         "SimulatedField(autofitted=yes excludeFromOutput=no locked=yes "
         "measurementLevel=continuous name=hist numberOfTargets=0 "
         "valueType=time)[DistEmpirical(max=100 min=0 nbins=3 stddev=.)[Probability(value=0.1) "
         "Probability(value=.) Probability(value=0.9)]]"},
        {"SimulatedFields/SimulatedField[6]",
         "SimulatedField(autofitted=no excludeFromOutput=no locked=yes measurementLevel=ordinal "
         "name=claims numberOfTargets=0 valueType=timestamp)[DistNegbinomial(numberOfParamSets=2 "
         "type=failures)[Parameters(prob=0.4 thresh=3) Parameters(prob=0.25 thresh=5)]]"},
        {"FixedFields",
         "FixedFields(numberOfFields=1)[FixedField(locked=yes name=channel numberOfTargets=1 "
         "numberOfValues=2 valueType=string)[Value(value=web) Value(value=store & co) "
         "AssociatedTarget(name=profit) ValueLabels[ValueLabel(displayValue=Online value=web)]]]"},
        {"CorrMatrix",
         "CorrMatrix(locked=yes numberOfCells=6)[CorrCell(colVar=price rowVar=price value=1) "
         "CorrCell(colVar=price rowVar=demand value=-0.35) CorrCell(colVar=demand rowVar=demand "
         "value=1) CorrCell(colVar=price rowVar=claims value=0.30000000000000004) "
         "CorrCell(colVar=demand rowVar=claims value=.) CorrCell(colVar=claims rowVar=claims "
         "value=1)]"},
        {"ContingencyTable",
         "ContingencyTable(numOfCrossFactors=2 "
         "numOfCrossProbValues=3)[CrossFactors[Factor(name=region) Factor(name=segment)] "
         "TableCell(probability=0.5)[CrossCategory(category=north) CrossCategory(category=a)] "
         "TableCell(probability=0.3)[CrossCategory(category=south) CrossCategory(category=b)] "
         "TableCell(probability=0.2)[CrossCategory(category=west) CrossCategory(category=a)]]"},
        {"Settings",
         "Settings(numberOfCriteria=2 simulatedCases=5000)[Criteria(target=profit type=tail)["
         "Tail(frequency=100 side=left threshold=500 type=percentile)] Criteria(target=grade "
         "type=tail)[Tail(frequency=25 side=right threshold=4 type=value)]]"},
};
// clang-format on

// The declaration, the root's attributes and the header are compared whole by
// planfile_read_test.cpp:ShippedExampleReadsFromAStreamAndIsAddedTo (the shipped file is the
// writer's output but the time stamp); here the order of all sections and the stamp's form
// ("yyyy.mm.dd h:mm" or "hh:mm", a note for people, ignored by the reader).
TEST(PlanFileWrite, RichPlanElementByElement) {
    const WrittenDoc doc(Written(RichPlan()));
    EXPECT_EQ(doc.Children(""),
              "Header ModelFiles SimulatedFields FixedFields CorrMatrix ContingencyTable Settings");
    const std::string stamp = doc.Attrs("").substr(0, doc.Attrs("").find(" version="));
    EXPECT_TRUE(stamp.size() == 32 || stamp.size() == 33) << stamp;
    for (const Section& section : kRichSections) {
        EXPECT_EQ(doc.Tree(section.fPath), section.fTree) << section.fPath;
    }
    EXPECT_EQ(doc.Attrs("SimulatedFields"), "numberOfFields=7");
    const DOMElement* comment = doc.At("ModelFiles/ModelFile/Target/Comment");
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(MCXML_800::ToUTF8(comment->getTextContent()), "net profit <after tax> & fees");
}

// Each plan below makes the writer fail; the output string keeps its previous content.
struct BadPlan {
    const char* fName;
    SPCSettings plan;
};

class PlanFileWriteFailure : public ::testing::TestWithParam<BadPlan> {};

TEST_P(PlanFileWriteFailure, ReturnsFalseAndKeepsTheOutput) {
    MCPlanXMLHandler handler;
    std::string out = "previous";
    EXPECT_FALSE(handler.WritePlanFile(out, &GetParam().plan));
    EXPECT_EQ(out, "previous");
}

namespace {

std::vector<BadPlan> BadPlans() {
    SPCSettings longProbs;
    SPCSettings shortRow;
    for (SPCSettings* plan : {&longProbs, &shortRow}) {
        plan->SetCrstabsFactors({"a", "b"});
        plan->SetCrstabsProbs({0.5, 0.5});
    }
    longProbs.SetCrstabsMatrix({{"x", "y"}});
    shortRow.SetCrstabsMatrix({{"x", "y"}, {"x"}});
    // Texts that XML 1.0 cannot carry (in an attribute, in a text node): the item would silently
    // vanish from the document.
    SPCSettings badName;
    badName.AddModelTarget(Target(std::string("bad\x01name"), kLevelContinuous));
    SPCSettings badComment;
    SPCSettings::ModelFileTarget target = Target("t", kLevelContinuous);
    target.fComment = "bad\x07 comment";
    badComment.AddModelTarget(target);
    SPCSettings badParameter;
    badParameter.AddSimulationInput(
        ParamInput("p", true, kDistNormal, {"mean", "not a name"}, {{0, 1}}));
    return {{"TableWithMoreProbabilitiesThanRows", longProbs},
            {"TableRowShorterThanTheFactors", shortRow},
            {"TargetNameWithControlCharacter", badName},
            {"CommentWithControlCharacter", badComment},
            {"ParameterNameThatIsNoXMLName", badParameter}};
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Plans, PlanFileWriteFailure, ::testing::ValuesIn(BadPlans()),
                         mctest::ByName());

TEST(PlanFileWrite, NullPlanFails) {
    MCPlanXMLHandler handler;
    std::string out = "previous";
    EXPECT_FALSE(handler.WritePlanFile(out, nullptr));
    EXPECT_EQ(out, "previous");
}
