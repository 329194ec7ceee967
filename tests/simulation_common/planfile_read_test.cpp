// The plan file reader: a rich plan written, read back and written again (with the points the
// format does not keep), the reading rules on small documents, a table of malformed and
// hostile documents that must all be refused, and completion against the host's variables.
#include "planfile_testplans.h"

#include "mctestfixtures.h"
#include "mctolerance.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <tuple>

using namespace planfile_test;

namespace {

//! Reads `text` into `plan`.
bool Read(const std::string& text, SPCSettings& plan, MCPlanXMLHandler handler = {}) {
    SPCSettings* target = &plan;
    return handler.ParsePlanFile(text, target);
}

//! A plan document around `body`.
std::string Doc(const std::string& body) {
    return "<SimulationPlan xmlns=\"http://xml.mcsim.org/software/analytics/Norvane/xml/"
           "simulation\"><Header/>" +
           body + "</SimulationPlan>";
}

//! A SimulatedFields section with one field around `content` (the distribution and more).
std::string Field(const std::string& content, const std::string& attributes = "") {
    return "<SimulatedFields numberOfFields=\"1\"><SimulatedField name=\"x\" "
           "numberOfTargets=\"0\" " +
           attributes + ">" + content + "</SimulatedField></SimulatedFields>";
}

//! `text` without its time stamp, which is the only part that changes between writes.
std::string WithoutStamp(std::string text) {
    const std::size_t at = text.find("autofitTimeStamp=\"");
    return text.erase(at, text.find('"', at + 18) - at);
}

} // namespace

// Written again, the plan read gives the same document: with the writer's own checks, every
// element the writer emits is read back. The points the format does not keep are checked on
// their own.
TEST(PlanFileRead, RichPlanComesBackWhole) {
    const SPCSettings original = RichPlan();
    SPCSettings read;
    // Run and autofit settings are not in the file: the caller's values stay.
    read.SetSeed(7.0);
    read.SetAutoFitNCases(12);
    read.SetBins(33);
    MCPlanXMLHandler handler;
    SPCSettings* target = &read;
    ASSERT_TRUE(handler.ParsePlanFile(Written(original), target));
    EXPECT_EQ(handler.GetSPCSettings(), &read);
    EXPECT_EQ(std::tuple(read.GetSeed(), read.UseRandomSeed(), read.GetAutoFitNCases(),
                         read.GetAutoFitType(), read.GetAutoFitMaxIterations(), read.GetBins()),
              std::tuple(7.0, true, 12, kAndersonDarling, 100, 33));

    // Level 0 and storage 0 come back as continuous and numeric; a Negative binomial "type"
    // other than 1.0 as 2.0 (failures).
    EXPECT_EQ(read.GetModelFileInfo().at(0).fvTargets.at(2).fMeasurementLevel, kLevelContinuous);
    EXPECT_EQ(read.GetSimInput("demand")->GetMeasurementLevel(), kLevelContinuous);
    EXPECT_EQ(read.GetSimInput("demand")->GetValueType(), IMCVariable::kNumericStorage);
    const SimInputSpecs* claims = read.GetSimInput("claims");
    ASSERT_EQ(claims->GetDistElementSize(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(Values(*claims, k, 2), (std::vector<double>{2.0}));
    }
    // Numbers are written in their shortest round-trip form: they come back exactly.
    EXPECT_EQ(read.GetCorrMatrix()[1][0], -0.35);
    EXPECT_EQ(read.GetCorrMatrix()[2][0], 0.1 + 0.2);
    EXPECT_TRUE(MCMV::IsMissing(read.GetCorrMatrix()[2][1]));
    EXPECT_EQ(std::pair(read.GetIterationIndex(), read.GetIterationType()),
              std::pair(original.GetIterationIndex(), original.GetIterationType()));
    EXPECT_EQ(WithoutStamp(Written(read)), WithoutStamp(Written(original)));
}

// The shipped example, read from a stream and written again, is the file itself: it is in the
// writer's current form and nothing in it is lost. Read into a caller's plan, it is added to it.
TEST(PlanFileRead, ShippedExampleReadsFromAStreamAndIsAddedTo) {
    std::ifstream file(ExamplePlanPath(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    ASSERT_FALSE(text.empty()) << ExamplePlanPath();
    SPCSettings plan;
    plan.AddFixedInput("kept", std::vector<double>{1.0}, "");
    std::istringstream stream(text);
    MCPlanXMLHandler handler;
    SPCSettings* target = &plan;
    ASSERT_TRUE(handler.ParsePlanFile(stream, target));
    EXPECT_NE(plan.GetFixedInput("kept"), nullptr);
    EXPECT_EQ(plan.GetSimulationInput().size(), 3u);
    SPCSettings alone;
    ASSERT_TRUE(Read(text, alone));
    EXPECT_EQ(WithoutStamp(Written(alone)) + "\n", WithoutStamp(text));

    std::istringstream bad;
    bad.setstate(std::ios::failbit);
    EXPECT_FALSE(handler.ParsePlanFile(bad, target));
    SPCSettings* none = nullptr;
    EXPECT_FALSE(handler.ParsePlanFile(text, none));
}

TEST(PlanFileRead, OnlyAHeaderOrAnotherRootReadsAsNothing) {
    SPCSettings plan;
    EXPECT_TRUE(Read(Doc(""), plan));
    EXPECT_TRUE(Read("<Other><Unknown/></Other>", plan));
    EXPECT_TRUE(plan.GetSimulationInput().empty());
    EXPECT_TRUE(plan.GetModelFileInfo().empty());
    EXPECT_EQ(plan.GetMaxCases(), 100000);
}

TEST(PlanFileRead, SectionsAreFoundByNameAndOnlyTheFirstCounts) {
    SPCSettings plan;
    ASSERT_TRUE(Read(Doc("<Settings simulatedCases=\"10\" numberOfCriteria=\"0\"/>"
                         "<Settings simulatedCases=\"bad\" numberOfCriteria=\"0\"/>" +
                         Field("<Normal><Parameters mean=\"1\" stddev=\"2\"/></Normal>")),
                     plan));
    EXPECT_EQ(plan.GetMaxCases(), 10);
    const SimInputSpecs* x = plan.GetSimInput("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetFinalDistType(), kDistNormal);
    EXPECT_EQ(x->GetMeasurementLevel(), kLevelCategorical); // no level given
    EXPECT_TRUE(x->IsManual());                             // autofitted is not "yes"
}

// A field's distribution element gives one distribution per parameter set (a missing value
// kept), parameters in the distribution's order (the DOM lists attributes by name, the
// simulator reads them by position; others follow), and the Negative binomial's type from the
// element (failures without one). The rich plan's round trip covers the rest: reordered
// Negative binomial parameters, one Categorical per probability column.
struct FieldCase {
    const char* fName;
    std::string fContent;
    std::vector<std::string> fLabels; //!< of the field's distributions
};

class PlanFileField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(PlanFileField, ReadsToDistributions) {
    SPCSettings plan;
    ASSERT_TRUE(Read(Doc(Field(GetParam().fContent)), plan));
    const SimInputSpecs* x = plan.GetSimInput("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(Labels(*x), GetParam().fLabels);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, PlanFileField, ::testing::Values(
    FieldCase{"ParameterSets", "<DistNormal><Parameters mean=\"0\" stddev=\"1\"/>"
              "<Parameters mean=\"5\" stddev=\"NaN\"/></DistNormal>",
              {"mean=0 stddev=1", "mean=5 stddev=nan"}},
    FieldCase{"TriangularOrder", "<DistTriangular><Parameters mode=\"2\" zeta=\"9\" max=\"3\" "
              "min=\"1\"/></DistTriangular>", {"min=1 max=3 mode=2 zeta=9"}},
    FieldCase{"NegBinFailures", "<DistNegbinomial><Parameters thresh=\"4\" prob=\"0.3\"/>"
              "</DistNegbinomial>", {"threshold=4 prob=0.3(Failures)"}},
    FieldCase{"NegBinTrials", "<DistNegbinomial type=\"trials\"><Parameters prob=\"0.3\" "
              "thresh=\"4\"/></DistNegbinomial>", {"threshold=4 prob=0.3(Trials)"}}),
    mctest::ByName());
// clang-format on

TEST(PlanFileRead, CorrelationCellsWithMissingOrNoValue) {
    SPCSettings plan;
    ASSERT_TRUE(Read(Doc("<CorrMatrix numberOfCells=\"3\">"
                         "<CorrCell rowVar=\"a\" colVar=\"b\" value=\".\"/>"
                         "<CorrCell rowVar=\"c\" colVar=\"a\"/>"
                         "<CorrCell rowVar=\"c\" colVar=\"b\" value=\"0.5\"/></CorrMatrix>"),
                     plan));
    EXPECT_FALSE(plan.GetCorrLocked());
    EXPECT_EQ(plan.GetCorrVarList(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(MCMV::IsMissing(plan.GetCorrMatrix()[1][0]));
    EXPECT_EQ(plan.GetCorrMatrix()[2], (std::vector<double>{0.5, 0.0, 1.0}));
}

TEST(PlanFileRead, CriteriaRules) {
    const auto criteria = [](const std::string& pointValue, const std::string& tail) {
        return Doc("<Settings simulatedCases=\"1\" numberOfCriteria=\"2\">"
                   "<Criteria target=\"t\" type=\"point_value\"><PointValue threshold=\"2\" "
                   "unit=\"value\" " +
                   pointValue + "/></Criteria><Criteria target=\"t\" type=\"tail\"><Tail " + tail +
                   "/></Criteria></Settings>");
    };
    SPCSettings plan;
    ASSERT_TRUE(
        Read(criteria("confidenceLevel=\"100\"", "side=\"Left\" type=\"Percentile\""), plan));
    EXPECT_TRUE(mctest::Near(plan.GetStopCriteriaPointValue()[0].fCiLevel, 1.0, 0.0));
    const auto& tail = plan.GetStopCriteriaTails()[0];
    EXPECT_EQ(tail.fSide, kSideRight);
    EXPECT_EQ(tail.fType, kTailValue);
    EXPECT_TRUE(MCMV::IsMissing(tail.fThreshold));
    EXPECT_EQ(tail.fFrequency, 0);

    for (const char* level : {"100.5", "-1"}) {
        SPCSettings refused;
        EXPECT_FALSE(Read(criteria(std::string("confidenceLevel=\"") + level + "\"", ""), refused))
            << level;
    }
}

// ---- Malformed and hostile documents: every one is refused --------------------------------

struct BadDocument {
    const char* fName;
    std::string text;
};

class PlanFileHostile : public ::testing::TestWithParam<BadDocument> {};

TEST_P(PlanFileHostile, IsRefused) {
    SPCSettings plan;
    MCPlanXMLHandler handler;
    SPCSettings* target = &plan;
    EXPECT_FALSE(handler.ParsePlanFile(GetParam().text, target));
    EXPECT_EQ(handler.GetSPCSettings(), nullptr);
}

namespace {

std::string Criteria(const std::string& inner) {
    return Doc("<Settings simulatedCases=\"1\" numberOfCriteria=\"1\">" + inner + "</Settings>");
}

std::string Models(const std::string& targets) {
    return Doc("<ModelFiles numberOfFiles=\"1\"><ModelFile>" + targets +
               "</ModelFile></ModelFiles>");
}

std::string Fixed(const std::string& field) {
    return Doc("<FixedFields numberOfFields=\"1\">" + field + "</FixedFields>");
}

std::string Table(const std::string& counts, const std::string& content) {
    return Doc("<ContingencyTable " + counts + ">" + content + "</ContingencyTable>");
}

const char kTwoCells[] = "<CrossFactors><Factor name=\"a\"/></CrossFactors>"
                         "<TableCell probability=\"0.5\"><CrossCategory category=\"x\"/>"
                         "</TableCell><TableCell probability=\"0.5\">"
                         "<CrossCategory category=\"y\"/></TableCell>";

std::string Normal(const std::string& parameters) {
    return Doc(Field("<DistNormal><Parameters " + parameters + "/></DistNormal>"));
}

std::string Nested(int depth) {
    std::string open;
    std::string close;
    for (int i = 0; i < depth; ++i) {
        open += "<n>";
        close += "</n>";
    }
    return Doc(Field("<DistNormal><Parameters mean=\"0\" stddev=\"1\">" + open + close +
                     "</Parameters></DistNormal>"));
}

// Cells each naming two new variables: the triangle grows with the square of the cells.
std::string CorrelationExplosion(int nCells) {
    std::string cells;
    for (int i = 0; i < nCells; ++i) {
        cells += "<CorrCell rowVar=\"r" + std::to_string(i) + "\" colVar=\"c" + std::to_string(i) +
                 "\" value=\"0\"/>";
    }
    return Doc("<CorrMatrix numberOfCells=\"1\">" + cells + "</CorrMatrix>");
}

// One long category and many parameter sets: every set would copy the category.
std::string CategoryExplosion() {
    std::string probabilities;
    for (int i = 0; i < 100; ++i) {
        probabilities += "<Probability value=\"1\"/>";
    }
    return Doc(Field("<DistCategorical><Category value=\"" + std::string(1 << 20, 'c') + "\">" +
                     probabilities + "</Category></DistCategorical>"));
}

std::vector<BadDocument> BadDocuments() {
    return {
        // Not a plan document at all.
        {"NotXML", "this is not XML"},
        {"Doctype", "<!DOCTYPE p [<!ENTITY e \"x\">]><SimulationPlan>&e;</SimulationPlan>"},
        {"NestedTooDeep", Nested(400)},
        // Model files and targets.
        {"ModelFilesWithoutFile", Doc("<ModelFiles numberOfFiles=\"1\"/>")},
        {"TargetWithoutName", Models("<Target/>")},
        {"FilterIncludeLowTrue",
         Models("<Target name=\"t\"><TargetFilter low=\"0\" includeLow=\"true\"/></Target>")},
        // Simulated fields.
        {"FieldWithoutDistribution", Doc(Field("<AssociatedTarget name=\"t\"/>"))},
        {"FieldStartingWithItsCandidates",
         Doc(Field("<AutofitDistList><DistName name=\"Normal\"/></AutofitDistList>"
                   "<DistNormal><Parameters mean=\"0\" stddev=\"1\"/></DistNormal>"))},
        {"DistributionWithoutParameters", Doc(Field("<DistNormal/>"))},
        {"ParameterINF", Normal("mean=\"INF\" stddev=\"1\"")},
        {"ParameterNotANumber", Normal("mean=\"ten\" stddev=\"1\"")},
        {"CategoryProbabilityNaN", Doc(Field("<DistCategorical><Category value=\"a\"><Probability "
                                             "value=\"NaN\"/></Category></DistCategorical>"))},
        {"CategoryRowsOfUnequalLength",
         Doc(Field("<DistCategorical><Category value=\"a\"><Probability value=\"0.5\"/>"
                   "<Probability value=\"0.5\"/></Category><Category value=\"b\">"
                   "<Probability value=\"0.5\"/></Category></DistCategorical>"))},
        {"CategoryCopiesBeyondTheCap", CategoryExplosion()},
        {"EmpiricalWithoutMax", Doc(Field("<DistEmpirical min=\"0\" stddev=\"1\"/>"))},
        {"EmpiricalMinINF", Doc(Field("<DistEmpirical min=\"-INF\" max=\"1\"/>"))},
        {"EmpiricalProbabilityINF",
         Doc(Field("<DistEmpirical min=\"0\" max=\"1\"><Probability value=\"INF\"/>"
                   "</DistEmpirical>"))},
        {"NumericValueLabelWithoutValue",
         Doc(Field("<DistNormal><Parameters mean=\"0\"/></DistNormal>"
                   "<ValueLabels><ValueLabel displayValue=\"d\"/></ValueLabels>"))},
        // Fixed fields.
        {"FixedNumericValueNotANumber",
         Fixed("<FixedField name=\"f\" valueType=\"double\"><Value value=\"one\"/></FixedField>")},
        // Correlations.
        {"CorrelationTriangleBeyondTheCap", CorrelationExplosion(1000)},
        // Contingency table.
        {"TableMoreProbabilitiesThanCells",
         Table("numOfCrossFactors=\"1\" numOfCrossProbValues=\"3\"", kTwoCells)},
        {"TableHugeFactorCount",
         Table("numOfCrossFactors=\"2000000000\" numOfCrossProbValues=\"2\"", kTwoCells)},
        {"TableNegativeCount",
         Table("numOfCrossFactors=\"-1\" numOfCrossProbValues=\"2\"", kTwoCells)},
        {"TableMoreFactorsThanCount",
         Table("numOfCrossFactors=\"1\" numOfCrossProbValues=\"0\"",
               "<CrossFactors><Factor name=\"a\"/><Factor name=\"b\"/></CrossFactors>")},
        {"TableMoreCategoriesThanFactors",
         Table("numOfCrossFactors=\"1\" numOfCrossProbValues=\"1\"",
               "<TableCell probability=\"1\"><CrossCategory category=\"x\"/>"
               "<CrossCategory category=\"y\"/></TableCell>")},
        {"TableProbabilityNaN", Table("numOfCrossFactors=\"1\" numOfCrossProbValues=\"1\"",
                                      "<TableCell probability=\"NaN\"><CrossCategory "
                                      "category=\"x\"/></TableCell>")},
        // Settings and criteria.
        {"SettingsWithoutCases", Doc("<Settings numberOfCriteria=\"0\"/>")},
        {"CriteriaOfOtherType", Criteria("<Criteria target=\"t\" type=\"median\"/>")},
        {"PointValueMissing", Criteria("<Criteria target=\"t\" type=\"point_value\"/>")},
        {"PointValueWithoutUnit",
         Criteria("<Criteria target=\"t\" type=\"point_value\"><PointValue "
                  "threshold=\"1\" confidenceLevel=\"95\"/></Criteria>")},
    };
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Documents, PlanFileHostile, ::testing::ValuesIn(BadDocuments()),
                         mctest::ByName());

TEST(PlanFileRead, HugeTableCountIsRefusedBeforeAllocating) {
    // 20 million rows of one factor would take about 700 MB if the count sized the lists.
    rusage before{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    SPCSettings plan;
    EXPECT_FALSE(
        Read(Table("numOfCrossFactors=\"1\" numOfCrossProbValues=\"20000000\"", kTwoCells), plan));
    rusage after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100L * 1024) << "peak grew by KiB";
}

// ---- Completion and validation against the host's variables --------------------------------

namespace {

MCXML_800::MCVarList ExampleVariables(bool withDiscount) {
    MCXML_800::MCVarList vars;
    vars.Add(std::make_unique<MCXML_800::MCCatVar>(
        "region", MCXML_800::MCCatNumEncoder(std::vector<std::string>{"north", "south"})));
    if (withDiscount) {
        vars.Add(std::make_unique<MCXML_800::MCScaleVar>("discount"));
    }
    return vars;
}

} // namespace

TEST(PlanFileRead, HandlerWithVariablesCompletesAndValidates) {
    // A hand-written target without measurementLevel has level 0 until completed.
    const std::string text =
        Doc("<ModelFiles numberOfFiles=\"1\"><ModelFile file=\"m\"><Target name=\"region\"/>"
            "</ModelFile></ModelFiles><FixedFields numberOfFields=\"1\"><FixedField "
            "name=\"discount\"><Value value=\"1\"/></FixedField></FixedFields>");
    MCPlanXMLHandler handler(ExampleVariables(true), "tag", false);
    SPCSettings plan;
    SPCSettings* target = &plan;
    ASSERT_TRUE(handler.ParsePlanFile(text, target));
    EXPECT_EQ(plan.GetModelFileInfo()[0].fvTargets[0].fMeasurementLevel, kLevelCategorical);

    // A fixed input the data lacks fails the read; the settings pointer stays unset.
    MCPlanXMLHandler strict(ExampleVariables(false), "tag", false);
    SPCSettings other;
    target = &other;
    EXPECT_FALSE(strict.ParsePlanFile(text, target));
    EXPECT_EQ(strict.GetSPCSettings(), nullptr);
}
