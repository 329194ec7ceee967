// The fitting statistics document written from fitting results built by hand: its tree, down
// to every attribute, for each goodness-of-fit choice, the missing-value rule, the sections
// that appear only when they apply, and the failures.
#include "planfile_testplans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace planfile_test;

namespace {

const double kMissing = MCMV::Missing();

//! The tree of `SimulatedField` number `index`.
std::string Field(const WrittenDoc& doc, int index) {
    return doc.Tree("SimulatedFields/SimulatedField[" + std::to_string(index) + "]");
}

//! A reported candidate; `edf` holds the Anderson-Darling and Kolmogorov-Smirnov statistics and
//! p-values, when given.
DFCOutputStats::DFCVarDistElement Element(DistType type, bool allowed, std::vector<double> params,
                                          const std::vector<double>& edf = {}) {
    DFCOutputStats::DFCVarDistElement element(type, allowed);
    element.fDistParams = std::move(params);
    if (!edf.empty()) {
        element.fADFit = edf[0];
        element.fADPValue = edf[1];
        element.fKSFit = edf[2];
        element.fKSPValue = edf[3];
        // Written nowhere.
        element.fADZStar = 99.0;
        element.fKSDStat = 98.0;
    }
    return element;
}

//! Covariates c (continuous), o (ordinal), e (continuous, Empirical best) and n (correlations
//! only, no best fit); factor f with categories x and y.
class HandMadeResults : public HandFit {
public:
    HandMadeResults(GoodFitType gfType, bool exportCrosstabs) {
        AddCovariate("c", {kDistNormal, kDistLognormal, kDistGamma});
        AddCovariate("o", {kDistPoisson}, kLevelOrdinal);
        AddCovariate("e", {kDistNormal});
        AddCovariate("n", {kDistNormal}, kLevelContinuous, true);
        AddFactor("f", {"x", "y"});
        Settings().SetGFType(gfType);
        Settings().SetUseCrosstabs(true);
        Settings().SetExportCrosstabs(exportCrosstabs);

        DFCOutputStats::DFCVarDistInfo& c = Covariate(0);
        c.fDistBestType = kDistNormal;
        c.fReportedElements = {Element(kDistNormal, true, {10.0, 2.0}, {0.3, 0.5, 0.1, kMissing}),
                               Element(kDistGamma, false, {25.0, 0.4}, {0.9, 0.2, 0.3, 0.1}),
                               Element(kDistLognormal, true, {2.3, 0.2}, {1.25, 0.01, 0.2, 0.02})};

        DFCOutputStats::DFCVarDistInfo& o = Covariate(1);
        o.fDistBestType = kDistPoisson;
        o.fReportedElements.push_back(Element(kDistPoisson, true, {3.5}, {0.7, 0.6, 0.5, 0.4}));
        o.fReportedElements.back().fChiSquareFit = 1.5;
        o.fReportedElements.back().fChiSquarePValue = 0.47;

        DFCOutputStats::DFCVarDistInfo& e = Covariate(2);
        e.fDistBestType = kDistEmpirical;
        e.fReportedElements.push_back(Element(
            kDistEmpirical, true, {0.0, 10.0, 2.5, 0.2, kMissing, 0.8}, {0.05, 0.9, 0.07, 0.6}));

        // f: the best fit's statistics differ from the reported element's own.
        DFCOutputStats::DFCVarDistInfo& f = Factor(0);
        f.fDistBestType = kDistCategorical;
        f.fDistBestParamNames = {"x", "y"};
        f.fDistBestParams = {0.3, 0.7};
        f.fBestFitStat = 2.0;
        f.fBestFitPValue = 0.15;
        f.fReportedElements.push_back(Element(kDistCategorical, true, {0.25, 0.75}));
        f.fReportedElements.back().fDistParamNames = {"x", "y"};
        f.fReportedElements.back().fChiSquareFit = 2.5;

        MCMath_800::MCSymMatrix& corr = Results().GetCorrMatrix();
        corr.SetIdentity(4);
        corr.SetElem(1, 0, 0.25);
        corr.SetElem(2, 0, kMissing);
        corr.SetElem(3, 2, -0.5);
        Results().GetCrstabsMatrix() = {{"x"}, {"y"}};
        Results().GetCrstabsProbs() = {0.3, 0.7};
    }

    std::string Write(bool selectedFitOnly) {
        MCPlanXMLHandler handler("tag", selectedFitOnly);
        std::string text;
        EXPECT_TRUE(handler.WriteFittingOutStats(text, &Results()));
        return text;
    }
};

} // namespace

TEST(FittingStatsDocument, WholeTreeWithAndersonDarling) {
    HandMadeResults fitted(kAndersonDarling, true);
    const std::string text = fitted.Write(false);
    // Fit attributes are set in the order name, value, p.
    EXPECT_NE(text.find("<Fit fitName=\"AnderDarling\" fitValue=\"0.3\" p=\"0.5\"/>"),
              std::string::npos);

    const WrittenDoc doc(text);
    ASSERT_NE(doc.Root(), nullptr);
    EXPECT_EQ(doc.Attrs(""), "") << "no attributes on the root";
    EXPECT_EQ(doc.Root()->getNamespaceURI(), nullptr);

    EXPECT_EQ(Field(doc, 0),
              "SimulatedField(name=c)[Normal[Parameters(mean=10 stddev=2) "
              "Fit(fitName=AnderDarling fitValue=0.3 p=0.5) "
              "Fit(fitName=KolmogSmirn fitValue=0.1 p=.)] Lognormal[Parameters(a=2.3 "
              "b=0.2) Fit(fitName=AnderDarling fitValue=1.25 p=0.01) "
              "Fit(fitName=KolmogSmirn fitValue=0.2 p=0.02)]]");
    // An ordinal covariate is tested by chi-square.
    EXPECT_EQ(Field(doc, 1), "SimulatedField(name=o)[Poisson[Parameters(mean=3.5) "
                             "Fit(fitName=ChiSquare fitValue=1.5 p=0.47)]]");
    EXPECT_EQ(Field(doc, 2), "SimulatedField(name=e)[Empirical(max=10 min=0 nbins=3 stddev=2.5)"
                             "[Probability(value=0.2) Probability(value=.) Probability(value=0.8) "
                             "Fit(fitName=AnderDarling fitValue=0.05 p=0.9) "
                             "Fit(fitName=KolmogSmirn fitValue=0.07 p=0.6)]]");
    // n has no best fit; the factor follows the covariates, its best fit leading.
    EXPECT_EQ(Field(doc, 3),
              "SimulatedField(name=f)[Categorical[Category(value=x)[Probability(value=0.3)] "
              "Category(value=y)[Probability(value=0.7)] Fit(fitName=ChiSquare fitValue=2 "
              "p=0.15)] Categorical[Category(value=x)[Probability(value=0.25)] "
              "Category(value=y)[Probability(value=0.75)] Fit(fitName=ChiSquare fitValue=2.5 "
              "p=.)]]");
    EXPECT_EQ(Field(doc, 4), "<none>");

    // The cells and the table are written by the plan writer's code (planfile_write_test.cpp):
    // here the names and values taken from the results.
    EXPECT_EQ(doc.Attrs("CorrMatrix") + " " + doc.Attrs("CorrMatrix/CorrCell[3]") + " " +
                  doc.Attrs("CorrMatrix/CorrCell[8]"),
              "locked=no numberOfCells=10 colVar=c rowVar=e value=. colVar=e rowVar=n value=-0.5");
    EXPECT_EQ(doc.Tree("ContingencyTable/CrossFactors") + " " +
                  doc.Tree("ContingencyTable/TableCell[1]"),
              "CrossFactors[Factor(name=f)] TableCell(probability=0.7)[CrossCategory(category=y)]");
    EXPECT_EQ(doc.Children(""), "SimulatedFields CorrMatrix ContingencyTable");
}

// The chosen test leads, alone when only the selected fit is written; the chi-square field is
// the same whatever the choice.
TEST(FittingStatsDocument, ContinuousFieldsGetTheChosenTestFirst) {
    const std::string ad = "Fit(fitName=AnderDarling fitValue=0.3 p=0.5)";
    const std::string ks = "Fit(fitName=KolmogSmirn fitValue=0.1 p=.)";
    for (const auto& [type, selectedOnly, fits] : {std::tuple{kAndersonDarling, true, ad},
                                                   {kKolmogorovSmirnov, false, ks + " " + ad},
                                                   {kKolmogorovSmirnov, true, ks}}) {
        HandMadeResults fitted(type, true);
        const WrittenDoc doc(fitted.Write(selectedOnly));
        const std::string field = Field(doc, 0);
        EXPECT_EQ(field.substr(0, field.find(" Lognormal")),
                  "SimulatedField(name=c)[Normal[Parameters(mean=10 stddev=2) " + fits + "]");
        EXPECT_EQ(Field(doc, 1), "SimulatedField(name=o)[Poisson[Parameters(mean=3.5) "
                                 "Fit(fitName=ChiSquare fitValue=1.5 p=0.47)]]");
    }
}

TEST(FittingStatsDocument, WithoutExportEmpiricalHasBoundsOnlyAndNoTable) {
    HandMadeResults fitted(kAndersonDarling, false);
    const WrittenDoc doc(fitted.Write(true));
    EXPECT_EQ(Field(doc, 2), "SimulatedField(name=e)[Empirical(max=10 min=0)"
                             "[Fit(fitName=AnderDarling fitValue=0.05 p=0.9)]]");
    EXPECT_EQ(doc.Tree("ContingencyTable"), "<none>");
    EXPECT_NE(doc.At("CorrMatrix"), nullptr);
}

TEST(FittingStatsDocument, NoBestFitAndOneCovariateGiveAnEmptyFieldList) {
    HandFit fit;
    fit.AddCovariate("c", {kDistNormal});
    fit.Settings().SetExportCrosstabs(true); // no factor records: still no table
    fit.Covariate(0).fReportedElements.push_back(Element(kDistNormal, true, {0.0, 1.0}));
    fit.Results().GetCorrMatrix().SetIdentity(1);
    MCPlanXMLHandler handler;
    std::string text;
    ASSERT_TRUE(handler.WriteFittingOutStats(text, &fit.Results()));
    EXPECT_EQ(WrittenDoc(text).Tree(""), "FitStats[SimulatedFields]");
}

TEST(FittingStatsDocument, SameResultsGiveTheSameText) {
    HandMadeResults fitted(kKolmogorovSmirnov, true);
    EXPECT_EQ(fitted.Write(false), fitted.Write(false));
}

TEST(FittingStatsDocument, FailuresLeaveTheOutputAlone) {
    HandMadeResults fitted(kAndersonDarling, true);
    MCPlanXMLHandler handler;
    std::string text = "previous";
    EXPECT_FALSE(handler.WriteFittingOutStats(text, nullptr));
    EXPECT_EQ(text, "previous");

    // A table whose probabilities do not match its rows cannot be written.
    fitted.Results().GetCrstabsProbs().push_back(0.0);
    EXPECT_FALSE(handler.WriteFittingOutStats(text, &fitted.Results()));
    EXPECT_EQ(text, "previous");
    fitted.Results().GetCrstabsProbs().pop_back();

    // A category text that XML cannot carry.
    fitted.Results().GetFactorDistInfo()[0].fDistBestParamNames[0] = std::string("x\x01", 2);
    EXPECT_FALSE(handler.WriteFittingOutStats(text, &fitted.Results()));
    EXPECT_EQ(text, "previous");
}
