// The fitting statistics document: the fitted distributions of each field with their
// goodness-of-fit statistics, the covariates' correlations and the contingency table.
#include "simulation_common/mcplanxmlhandler.h"

#include "mccommon/mcmv.h"
#include "mcxml/mcxmldocument.h"
#include "simulation_common/mcplanxmlwriting.h"

#include <algorithm>
#include <utility>

namespace MCMCSP_800 {

using namespace MCSPConst;
using namespace PlanXMLWrite;
using MCCommon_800::MCMV;
using MCXML_800::InsertElement;
using xercesc::DOMElement;

namespace {

//! The covariates' correlation triangle of the fitting results and its variables, as
//! GetCorrMatrixCellCollectionFrom lists them: nothing for fewer than two rows or for a row
//! without a record.
void CovariateTriangle(const DFCOutputStats& results, std::vector<std::string>& names,
                       std::vector<std::vector<double>>& rows) {
    const MCMath_800::MCSymMatrix& matrix = results.GetCorrMatrix();
    const std::vector<DFCOutputStats::DFCVarDistInfo>& records = results.GetCovarDistInfo();
    const int n = matrix.GetNRows();
    // Needs at least two variables and a record for each row, because row r is named by record r.
    // For example, 3 rows with 2 records list nothing, and then no CorrMatrix is written.
    if (n <= 1 || static_cast<std::size_t>(n) > records.size()) {
        return;
    }
    for (int r = 0; r < n; ++r) {
        std::vector<double> row;
        // A row that cannot be read drops everything listed so far, so the caller gets either the
        // full triangle or none of it.
        if (!matrix.GetRow(r, row)) {
            names.clear();
            rows.clear();
            return;
        }
        // Keeps the lower triangle with its diagonal: row r holds r + 1 entries, so row 2 of a 4
        // by 4 matrix keeps its first 3.
        row.resize(std::min(row.size(), static_cast<std::size_t>(r) + 1));
        names.push_back(records[static_cast<std::size_t>(r)].fFittedVarName);
        rows.push_back(std::move(row));
    }
}

//! Parameter `i` of a fitted distribution, missing when the list is shorter.
double ParamAt(const std::vector<double>& params, std::size_t i) {
    return i < params.size() ? params[i] : MCMV::Missing();
}

//! One `Category` per position below `count`: `value` = the category text, one `Probability`
//! child holding its probability.
void AddFittedCategories(DOMElement* parent, const std::vector<std::string>& cats,
                         const std::vector<double>& probs, std::size_t count) {
    // Runs to `count`, not to the shorter list: missing categories get an empty text and missing
    // probabilities the missing value.
    for (std::size_t i = 0; i < count; ++i) {
        DOMElement* category = NewElement(parent, "Category");
        Put(category, "value", i < cats.size() ? cats[i] : std::string());
        // The Probability is appended to its category before the category is appended to `parent`.
        DOMElement* probability = NewElement(parent, "Probability");
        Put(probability, "value", ParamAt(probs, i));
        Append(category, probability);
        Append(parent, category);
    }
}

} // namespace

bool MCPlanXMLHandler::WriteFittingOutStats(std::string& out, const DFCOutputStats* results) {
    // The one catch site of this writer, as for the plan file.
    try {
        // A null result gives false before any document is made.
        if (results == nullptr) {
            return false;
        }
        MCXML_800::DOMDocumentPtr doc = MCXML_800::CreateDocument("", "FitStats");
        if (!doc) {
            return false;
        }
        DOMElement* root = doc->getDocumentElement();
        // The crosstabs setting decides both whether the contingency table is written and how much
        // of an Empirical fit is listed.
        const bool exportCrosstabs = results->GetSettings().GetExportCrosstabs();

        DOMElement* simulatedFields = NewElement(root, "SimulatedFields");
        // A failure inside the field list ends the write at once, while a failed insert below only
        // turns `result` false and writing goes on.
        if (!AddStatsInforEle(simulatedFields, results->GetCovarDistInfo(),
                              results->GetFactorDistInfo(), results->GetGFType(),
                              exportCrosstabs)) {
            return false;
        }
        bool result = InsertElement(root, simulatedFields);

        // A matrix that cannot be listed gives no cells, and then no CorrMatrix.
        std::vector<std::string> names;
        std::vector<std::vector<double>> rows;
        CovariateTriangle(*results, names, rows);
        // The cell writer is built before the count is known. Its cell count then decides both
        // whether CorrMatrix is added and whether Splice runs.
        CorrCellWriter cells(NewElement(root, "CorrCell"));
        cells.SetTriangle(names, rows);
        if (cells.GetCellCount() > 0) {
            DOMElement* corrMatrix = NewElement(root, "CorrMatrix");
            // CorrMatrix receives only the cell count; the triangle's values go through the cell
            // writer.
            if (!AddCorrMetrixElement(corrMatrix, cells.GetCellCount(), false)) {
                return false;
            }
            result = InsertElement(root, corrMatrix) && result;
        }

        if (exportCrosstabs) {
            std::vector<std::string> factors;
            // Only factors make up the contingency table, named in record order. With no factors
            // no table is written, even when export is on.
            for (const DFCOutputStats::DFCVarDistInfo& record : results->GetFactorDistInfo()) {
                factors.push_back(record.fFittedVarName);
            }
            if (!factors.empty()) {
                DOMElement* table = NewElement(root, "ContingencyTable");
                if (!AddCrossTabMetrixElement(table, factors, results->GetCrstabsMatrix(),
                                              results->GetCrstabsProbs())) {
                    return false;
                }
                result = InsertElement(root, table) && result;
            }
        }

        // The DOM is serialized first, and only when cells exist is the text then passed to
        // Splice. Every step must succeed for true.
        return result && WriteFromDOM(out, doc.get()) &&
               (cells.GetCellCount() == 0 || cells.Splice(out));
    } catch (...) {
        return false;
    }
}

// A factor, or a covariate that is not continuous, is tested by chi-square; a continuous
// covariate by the chosen EDF test first and, unless only that one is wanted, the other.
bool MCPlanXMLHandler::AddStatsInforEle(
    DOMElement* simulatedFields, const std::vector<DFCOutputStats::DFCVarDistInfo>& covariates,
    const std::vector<DFCOutputStats::DFCVarDistInfo>& factors, GoodFitType gfType,
    bool exportCrosstabs) {
    const std::size_t nCovariates = covariates.size();
    bool result = true;
    // One index walks the covariates, then the factors: with 3 covariates and 2 factors, i = 3
    // picks factors[0]. The loop stops after the first failed insert.
    for (std::size_t i = 0; i < nCovariates + factors.size() && result; ++i) {
        const bool isFactor = i >= nCovariates;
        const DFCOutputStats::DFCVarDistInfo& record =
            isFactor ? factors[i - nCovariates] : covariates[i];
        // A record without a best type writes no field at all.
        if (record.fDistBestType == kDistUnknown) {
            continue;
        }
        DOMElement* field = NewElement(simulatedFields, "SimulatedField");
        Put(field, "name", record.fFittedVarName);

        // A Categorical best fit is written before the candidates. Its categories come from the
        // best-fit names, its probabilities from the best-fit parameters, and it carries its own
        // chi-square.
        if (record.fDistBestType == kDistCategorical) {
            DOMElement* categorical = NewElement(field, "Categorical");
            AddFittedCategories(categorical, record.fDistBestParamNames, record.fDistBestParams,
                                record.fDistBestParamNames.size());
            if (!AddFitElement(categorical, "ChiSquare", record.fBestFitStat,
                               record.fBestFitPValue)) {
                return false;
            }
            Append(field, categorical);
        }

        // Factors and non-continuous covariates get chi-square only; the EDF tests apply only to
        // continuous covariates.
        const bool chiSquare = isFactor || record.fMeasureLevel != kLevelContinuous;
        for (const DFCOutputStats::DFCVarDistElement& element : record.fReportedElements) {
            // Candidates that are not allowed are left out of the document.
            if (!element.fbDistAllowed) {
                continue;
            }
            DOMElement* dist = NewElement(field, DistType2String(element.fDistType));
            AddFittedDistParams(dist, element, exportCrosstabs);
            bool fitsAdded = false;
            if (chiSquare) {
                fitsAdded = AddFitElement(dist, "ChiSquare", element.fChiSquareFit,
                                          element.fChiSquarePValue);
            } else if (gfType == kAndersonDarling) {
                // The chosen test goes first. By short-circuit evaluation, the other test is added
                // only when the first succeeded and fSelectedFitOnly is false.
                fitsAdded = AddADFitStats(dist, element) &&
                            (fSelectedFitOnly || AddKSFitStats(dist, element));
            } else {
                fitsAdded = AddKSFitStats(dist, element) &&
                            (fSelectedFitOnly || AddADFitStats(dist, element));
            }
            // A failed fit statistic ends the whole list with false, and the partial field is
            // never attached.
            if (!fitsAdded) {
                return false;
            }
            Append(field, dist);
        }
        result = InsertElement(simulatedFields, field);
    }
    return result;
}

bool MCPlanXMLHandler::AddADFitStats(DOMElement*& distElement,
                                     const DFCOutputStats::DFCVarDistElement& element) {
    return AddFitElement(distElement, "AnderDarling", element.fADFit, element.fADPValue);
}

bool MCPlanXMLHandler::AddKSFitStats(DOMElement*& distElement,
                                     const DFCOutputStats::DFCVarDistElement& element) {
    return AddFitElement(distElement, "KolmogSmirn", element.fKSFit, element.fKSPValue);
}

bool MCPlanXMLHandler::AddFitElement(DOMElement* parent, const std::string& fitName,
                                     double fitValue, double pValue) {
    DOMElement* fit = NewElement(parent, "Fit");
    Put(fit, "fitName", fitName);
    // An attribute that cannot be set throws rather than returning false, so WriteFittingOutStats'
    // catch turns it into a failed write. A failed insert returns false instead.
    if (!SetDoubleAttribute(fit, "fitValue", fitValue) || !SetDoubleAttribute(fit, "p", pValue)) {
        throw PlanWriteError("fit statistics not set");
    }
    return InsertElement(parent, fit);
}

// Categorical: the candidate's categories with their probabilities. Empirical: its bounds,
// standard deviation and bin proportions when the contingency table is exported, otherwise
// only its bounds. Every other type: one Parameters child with an attribute per parameter.
void MCPlanXMLHandler::AddFittedDistParams(DOMElement* distElement,
                                           const DFCOutputStats::DFCVarDistElement& element,
                                           bool exportCrosstabs) {
    const std::vector<double>& params = element.fDistParams;
    const std::vector<std::string>& names = element.fDistParamNames;
    switch (element.fDistType) {
    case kDistCategorical:
        // Here the count is the number of probabilities, whereas the best-fit call counts names. A
        // shorter name list therefore gives empty category texts.
        AddFittedCategories(distElement, names, params, params.size());
        break;
    case kDistEmpirical:
        if (exportCrosstabs) {
            // The Empirical params hold min, max and stddev, then one proportion per bin.
            if (!SetDoubleAttribute(distElement, "min", ParamAt(params, 0)) ||
                !SetDoubleAttribute(distElement, "max", ParamAt(params, 1)) ||
                !SetDoubleAttribute(distElement, "stddev", ParamAt(params, 2))) {
                throw PlanWriteError("Empirical bounds not set");
            }
            // The bins are the values after the first three: 8 params give nbins 5, and three or
            // fewer give 0 with no Probability children.
            PutCount(distElement, "nbins", params.size() > 3 ? params.size() - 3 : 0);
            for (std::size_t i = 3; i < params.size(); ++i) {
                DOMElement* probability = NewElement(distElement, "Probability");
                if (!SetDoubleAttribute(probability, "value", params[i])) {
                    throw PlanWriteError("attribute value not set");
                }
                Append(distElement, probability);
            }
        } else {
            // Without crosstabs only the first two params appear, under their own names when given
            // and otherwise as min and max.
            Put(distElement, names.size() > 0 ? names[0] : std::string("min"), ParamAt(params, 0));
            Put(distElement, names.size() > 1 ? names[1] : std::string("max"), ParamAt(params, 1));
        }
        break;
    default: {
        DOMElement* parameters = NewElement(distElement, "Parameters");
        // Writes one attribute per name. A name without a value gets the missing value, and values
        // beyond the names are dropped.
        for (std::size_t i = 0; i < names.size(); ++i) {
            Put(parameters, names[i], ParamAt(params, i));
        }
        Append(distElement, parameters);
        break;
    }
    }
}

} // namespace MCMCSP_800
