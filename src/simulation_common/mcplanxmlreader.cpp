// The plan file reader: a SimulationPlan document into a caller's SPCSettings.
//
// Sections are found by name under the root, attributes by name, and every number is checked
// before it is used. A document is text from outside, so nothing in it is trusted to size an
// allocation: the counts it carries (numOfCrossProbValues, numOfCrossFactors, the number of
// parameter sets a Categorical expands into) are checked against what the document actually
// spells out before any list is built from them, and the structures a few elements can make
// grow quadratically (the correlation triangle, copies of the category list per distribution)
// are capped. Elements nested too deeply never reach the reader: the parser refuses them.
// The element and attribute look-ups are in mcplanxmlreading.cpp, the distributions' reader in
// mcplanxmldistreader.cpp.
#include "simulation_common/mcplanxmlhandler.h"

#include "mccommon/mcmv.h"
#include "mcxml/mcxmlreadwrite.h"
#include "mcxml/mcxmlutil.h"
#include "simulation_common/mcplanxmlreading.h"

#include <xercesc/dom/DOMNode.hpp>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <unordered_map>

namespace MCMCSP_800 {

using namespace MCSPConst;
using MCCommon_800::MCMV;
using MCXML_800::IMCVariable;
using xercesc::DOMElement;
using xercesc::DOMNode;
using namespace PlanXMLRead;

namespace {

// ---- Limits on what a document can make the reader allocate ---------------------------------

//! Entries of the correlation triangle a document may always create, whatever its number of
//! cells (about 1450 variables, 8 MiB of doubles). Beyond that, the triangle may not hold more
//! entries than the document has CorrCell elements, which a plan written by the writer
//! never exceeds (it lists every entry of the triangle).
constexpr std::size_t kMinCorrTriangleEntries = std::size_t{1} << 20;

//! Categories a contingency table may leave unspelled (rows times factors beyond the
//! CrossCategory elements present): a table is normally written in full.
constexpr std::size_t kMinUnspelledTableEntries = std::size_t{1} << 16;

//! The factor and probability counts of a ContingencyTable, checked against the elements the
//! table spells out.
bool ReadTableShape(const DOMElement* table, std::size_t& nF, std::size_t& nP) {
    int nFactors = 0;
    int nProbs = 0;
    if (!ReadInt(table, "numOfCrossFactors", nFactors) ||
        !ReadInt(table, "numOfCrossProbValues", nProbs) || nFactors < 0 || nProbs < 0) {
        return false;
    }
    nF = static_cast<std::size_t>(nFactors);
    nP = static_cast<std::size_t>(nProbs);
    const DOMElement* crossFactors = First(table, "CrossFactors");
    const std::size_t nFactorElements =
        crossFactors != nullptr ? CountChildren(crossFactors, "Factor") : 0;
    std::size_t nCells = 0;
    std::size_t maxCategories = 0;
    std::size_t totalCategories = 0;
    for (DOMElement* cell = First(table, "TableCell"); cell != nullptr;
         cell = Next(cell, "TableCell")) {
        const std::size_t n = CountChildren(cell, "CrossCategory");
        maxCategories = std::max(maxCategories, n);
        totalCategories += n;
        ++nCells;
    }
    return nCells == nP && maxCategories <= nF &&
           !(nF > 0 && nF > std::max(nFactorElements, maxCategories)) &&
           !(nF > 0 && nP > std::max(totalCategories, kMinUnspelledTableEntries) / nF);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Entry points

bool MCPlanXMLHandler::ParsePlanFile(const xercesc::DOMDocument* doc, SPCSettings*& plan) {
    // The one catch site of this reader: the number-format exception of ParseDoubleText, DOM
    // and XML exceptions and allocation failures all end the read with false.
    try {
        return ParseDocument(doc, plan);
    } catch (...) {
        return false;
    }
}

// A text is read in two parts: the correlation cells through the streaming parser, the rest
// of the document (the cells blanked out) through the DOM, so that a large matrix never
// becomes a tree of nodes.
bool MCPlanXMLHandler::ParsePlanFile(const std::string& source, SPCSettings*& plan) {
    const MCPlanCorrCells* const previous = fpCorrCells;
    try {
        MCPlanCorrCells cells;
        std::string rest;
        if (!cells.Read(source, rest)) {
            return false;
        }
        MCXML_800::MCXMLReadWrite parser;
        static_cast<void>(parser.ParseToDOM(rest));
        const xercesc::DOMDocument* doc = parser.GetDocument();
        fpCorrCells = &cells;
        const bool read = doc != nullptr && ParseDocument(doc, plan);
        fpCorrCells = previous;
        return read;
    } catch (...) {
        fpCorrCells = previous;
        return false;
    }
}

bool MCPlanXMLHandler::ParsePlanFile(std::istream& source, SPCSettings*& plan) {
    try {
        if (!source.good()) {
            return false;
        }
        const std::string text((std::istreambuf_iterator<char>(source)),
                               std::istreambuf_iterator<char>());
        return !source.bad() && ParsePlanFile(text, plan);
    } catch (...) {
        return false;
    }
}

bool MCPlanXMLHandler::ParseDocument(const xercesc::DOMDocument* doc, SPCSettings*& plan) {
    if (doc == nullptr || plan == nullptr) {
        return false;
    }
    const DOMElement* root = doc->getDocumentElement();
    if (root == nullptr) {
        return false;
    }
    // Sections are read in this order whatever their order in the file; of a repeated
    // section only the first counts.
    using Reader = bool (MCPlanXMLHandler::*)(DOMElement*, SPCSettings*&);
    static const std::pair<const char*, Reader> kSections[] = {
        {"ModelFiles", &MCPlanXMLHandler::HandleModelFilesEle},
        {"SimulatedFields", &MCPlanXMLHandler::HandleSimulatedFields},
        {"FixedFields", &MCPlanXMLHandler::HandleFixedFieldElement},
        {"CorrMatrix", &MCPlanXMLHandler::HandleCorrMetrixElement},
        {"ContingencyTable", &MCPlanXMLHandler::HandleCrossTabMetrixElement},
        {"Settings", &MCPlanXMLHandler::HandleSettingsElement},
    };
    for (const auto& [name, reader] : kSections) {
        DOMElement* section = First(root, name);
        if (section != nullptr && !(this->*reader)(section, plan)) {
            return false;
        }
    }
    if (fHasVarList) {
        plan->CompleteVarInfo(fVarList);
        if (!plan->ValidateVarInfo(fVarList)) {
            return false;
        }
    }
    fSettings = plan;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sections

bool MCPlanXMLHandler::HandleModelFilesEle(DOMElement* modelFiles, SPCSettings*& plan) {
    int nFiles = 0;
    if (!ReadInt(modelFiles, "numberOfFiles", nFiles) ||
        First(modelFiles, "ModelFile") == nullptr) {
        return false;
    }
    for (DOMElement* file = First(modelFiles, "ModelFile"); file != nullptr;
         file = Next(file, "ModelFile")) {
        SPCSettings::ModelFileElem elem;
        elem.fFilePath = TextOr(file, "file");
        for (DOMElement* target = First(file, "Target"); target != nullptr;
             target = Next(target, "Target")) {
            SPCSettings::ModelFileTarget info;
            if (!HandleTargetElement(target, info)) {
                return false;
            }
            elem.fvTargets.push_back(std::move(info));
        }
        elem.fbCustomModel = TextOr(file, "customModels") == "yes";
        plan->AddModelFileInfo(elem);
    }
    return true;
}

bool MCPlanXMLHandler::HandleTargetElement(DOMElement* element,
                                           SPCSettings::ModelFileTarget& target) {
    if (!RequiredName(element, "name", target.fName)) {
        return false;
    }
    target.fMapName = TextOr(element, "mappedName");
    std::string text;
    if (Text(element, "excludeFromOutput", text)) {
        target.fbExcludeFromOutput = text == "yes";
    }
    if (Text(element, "outputFormat", text)) {
        target.fOutputFormat = text;
    }
    const std::string level = TextOr(element, "measurementLevel");
    target.fMeasurementLevel = level == "continuous"    ? kLevelContinuous
                               : level == "categorical" ? kLevelCategorical
                               : level == "ordinal"     ? kLevelOrdinal
                                                        : kLevelUnknown;

    if (const DOMElement* filter = First(element, "TargetFilter")) {
        target.fbHasTargetFilter = true;
        if (!ReadYesNo(filter, "includeLow", target.fbIncludeLow) ||
            !ReadYesNo(filter, "includeHigh", target.fbIncludeHigh)) {
            return false;
        }
        // An unreadable bound leaves the default: no bound on that side.
        double bound = 0.0;
        if (ReadBound(filter, "low", bound)) {
            target.fFilterLow = bound;
        }
        if (ReadBound(filter, "high", bound)) {
            target.fFilterHigh = bound;
        }
    }
    if (const DOMElement* comment = First(element, "Comment")) {
        if (const DOMNode* content = comment->getFirstChild()) {
            target.fComment = MCXML_800::ToUTF8(content->getNodeValue());
        }
    }
    return true;
}

bool MCPlanXMLHandler::HandleSimulatedFields(DOMElement* simulatedFields, SPCSettings*& plan) {
    int nFields = 0;
    if (!ReadInt(simulatedFields, "numberOfFields", nFields) ||
        First(simulatedFields, "SimulatedField") == nullptr) {
        return false;
    }
    for (DOMElement* field = First(simulatedFields, "SimulatedField"); field != nullptr;
         field = Next(field, "SimulatedField")) {
        SimInputSpecs input(false);
        if (!HandleSimulatedField(field, input)) {
            return false;
        }
        plan->AddSimulationInput(input);
    }
    return true;
}

bool MCPlanXMLHandler::HandleSimulatedField(DOMElement* field, SimInputSpecs& input) {
    std::string text;
    if (Text(field, "name", text)) {
        input.SetVarName(text);
    }
    const std::string level = TextOr(field, "measurementLevel");
    input.SetVarLevel(level == "continuous" ? kLevelContinuous
                      : level == "ordinal"  ? kLevelOrdinal
                                            : kLevelCategorical);
    input.SetAutofitted(TextOr(field, "autofitted") == "yes");
    input.SetLocked(TextOr(field, "locked") == "yes");
    input.SetValueType(StorageFromWord(TextOr(field, "valueType")));
    if (Text(field, "mappedName", text) && !text.empty()) {
        input.SetMapVarName(text);
    }
    double bound = 0.0;
    if (ReadBound(field, "min", bound)) {
        input.SetMinimum(bound);
    }
    if (ReadBound(field, "max", bound)) {
        input.SetMaximum(bound);
    }
    input.SetOutput(TextOr(field, "excludeFromOutput") != "yes");
    if (Text(field, "outputFormat", text)) {
        input.SetOutputFormat(text);
    }
    if (!ReadValueLabels(field, input, input.IsString(), true)) {
        return false;
    }

    // A field is marked failed when numberOfTargets is absent, unreadable or not a count;
    // an Empirical replaces the mark by the result of reading its proportions.
    int nTargets = 0;
    bool ok = !(MCXML_800::GetIntAttribute(field, std::string("numberOfTargets"), 0, nTargets) >
                MCXML_800::kAttributeRead);
    const DOMElement* distElement = FirstAny(field);
    if (distElement == nullptr || !ReadDistribution(distElement, input, ok) || !ok) {
        return false;
    }

    if (const DOMElement* list = First(field, "AutofitDistList")) {
        for (DOMElement* distName = First(list, "DistName"); distName != nullptr;
             distName = Next(distName, "DistName")) {
            if (Text(distName, "name", text)) {
                static_cast<void>(input.AddAutofitDist(text));
            }
        }
    }
    std::vector<std::string> targets;
    if (!ReadAssociatedTargets(field, targets)) {
        return false;
    }
    input.SetAssociatTargetNames(targets);
    return true;
}

bool MCPlanXMLHandler::HandleFixedFieldElement(DOMElement* fixedFields, SPCSettings*& plan) {
    int nFields = 0;
    if (!ReadInt(fixedFields, "numberOfFields", nFields) ||
        First(fixedFields, "FixedField") == nullptr) {
        return false;
    }
    for (DOMElement* field = First(fixedFields, "FixedField"); field != nullptr;
         field = Next(field, "FixedField")) {
        FixedInputSpecs input;
        std::string text;
        if (!RequiredName(field, "name", text)) {
            return false;
        }
        input.SetVarName(text);
        input.SetValueType(StorageFromWord(TextOr(field, "valueType")));
        if (Text(field, "outputFormat", text)) {
            input.SetOutputFormat(text);
        }
        if (Text(field, "locked", text)) {
            input.SetLocked(text == "yes");
        }
        const bool isString = input.GetValueType() == IMCVariable::kStringStorage;
        for (DOMElement* value = First(field, "Value"); value != nullptr;
             value = Next(value, "Value")) {
            if (isString) {
                if (Text(value, "value", text)) {
                    input.AddInputValue(text);
                }
            } else {
                double number = 0.0;
                if (!ReadAnyNumber(value, "value", number)) {
                    return false;
                }
                input.AddInputValue(number);
            }
        }
        std::vector<std::string> targets;
        if (!ReadAssociatedTargets(field, targets)) {
            return false;
        }
        input.SetAssociatTargetNames(targets);
        if (!ReadValueLabels(field, input, isString, false)) {
            return false;
        }
        plan->AddFixedInput(input);
    }
    return true;
}

namespace {

// The correlation triangle being read: each variable's position is found through a hash, so
// n cells cost O(n) (setting them one by one in the plan searches its variable list for each).
// Each new variable adds a row as long as the variable list, so the triangle is capped by the
// number of cells the document spells out. A plan that already holds correlations gets the
// cells one by one instead.
class CorrTriangle {
public:
    CorrTriangle(const SPCSettings& plan, std::size_t nCellElements)
        : fMaxEntries(std::max(kMinCorrTriangleEntries, nCellElements)),
          fbDirect(plan.GetCorrVarList().empty() && plan.GetCorrMatrix().empty()),
          fvVars(plan.GetCorrVarList()) {
        for (const std::string& name : fvVars) {
            fPositions.emplace(name, fPositions.size());
        }
    }

    //! Sets one cell; false when the triangle would grow beyond the cap.
    bool Set(const std::string& rowVar, const std::string& colVar, double value,
             SPCSettings& plan) {
        const std::size_t nVars = fvVars.size() + (fPositions.count(rowVar) == 0 ? 1 : 0) +
                                  (colVar != rowVar && fPositions.count(colVar) == 0 ? 1 : 0);
        if (nVars * (nVars + 1) / 2 > fMaxEntries) {
            return false;
        }
        // The column variable is registered first, as the plan does.
        const std::size_t c = PositionOf(colVar);
        const std::size_t r = PositionOf(rowVar);
        if (!fbDirect) {
            plan.SetCorrMatrixCell(rowVar, colVar, value);
        } else if (r != c) {
            fvvRows[std::max(r, c)][std::min(r, c)] = value;
        }
        return true;
    }

    //! Hands the triangle to the plan.
    void Finish(SPCSettings& plan) {
        if (!fbDirect || fvVars.empty()) {
            return;
        }
        plan.SetCorrVarList(fvVars);
        for (std::vector<double>& row : fvvRows) {
            plan.AddCorrMatrixRow(row);
            row = std::vector<double>();
        }
    }

private:
    std::size_t PositionOf(const std::string& name) {
        const auto [it, added] = fPositions.emplace(name, fvVars.size());
        if (added) {
            fvVars.push_back(name);
            if (fbDirect) {
                fvvRows.emplace_back(fvVars.size(), 0.0);
                fvvRows.back().back() = 1.0;
            }
        }
        return it->second;
    }

    std::size_t fMaxEntries;                                 //!< cap on the triangle's entries
    bool fbDirect;                                           //!< built here, handed over at the end
    std::vector<std::string> fvVars;                         //!< variables in order
    std::unordered_map<std::string, std::size_t> fPositions; //!< name -> position in fvVars
    std::vector<std::vector<double>> fvvRows;                //!< the triangle's rows
};

} // namespace

bool MCPlanXMLHandler::HandleCorrMetrixElement(DOMElement* corrMatrix, SPCSettings*& plan) {
    int nCells = 0;
    if (!ReadInt(corrMatrix, "numberOfCells", nCells)) {
        return false;
    }
    std::string text;
    if (Text(corrMatrix, "locked", text)) {
        if (text != "yes" && text != "no") {
            return false;
        }
        plan->SetCorrLocked(text == "yes");
    }
    if (fpCorrCells != nullptr && fpCorrCells->HasMatrix()) {
        // The cells came through the streaming parser; the element here has none.
        if (!fpCorrCells->AreCellsReadable()) {
            return false;
        }
        CorrTriangle triangle(*plan, fpCorrCells->GetCellElementCount());
        const std::vector<std::string>& names = fpCorrCells->GetNames();
        for (const MCPlanCorrCells::Cell& cell : fpCorrCells->GetCells()) {
            if (!triangle.Set(names[cell.fRow], names[cell.fCol], cell.fValue, *plan)) {
                return false;
            }
        }
        triangle.Finish(*plan);
        return true;
    }
    CorrTriangle triangle(*plan, CountChildren(corrMatrix, "CorrCell"));
    for (DOMElement* cell = First(corrMatrix, "CorrCell"); cell != nullptr;
         cell = Next(cell, "CorrCell")) {
        std::string rowVar;
        std::string colVar;
        if (!RequiredName(cell, "rowVar", rowVar) || !RequiredName(cell, "colVar", colVar)) {
            return false;
        }
        if (!Text(cell, "value", text)) {
            continue;
        }
        double value = MCMV::Missing();
        if (text != "." && !ReadNumber(cell, "value", value, MissingValue::kAllowed)) {
            return false;
        }
        if (!triangle.Set(rowVar, colVar, value, *plan)) {
            return false;
        }
    }
    triangle.Finish(*plan);
    return true;
}

// The counts give the table's shape, but only what the document spells out is built: the
// number of TableCell elements must equal the probability count, and neither a factor list
// nor the rows may be longer than the Factor and CrossCategory elements present make
// plausible. A table with more named factors or categories than its factor count is refused.
bool MCPlanXMLHandler::HandleCrossTabMetrixElement(DOMElement* table, SPCSettings*& plan) {
    std::size_t nF = 0;
    std::size_t nP = 0;
    if (!ReadTableShape(table, nF, nP)) {
        return false;
    }
    if (const DOMElement* crossFactors = First(table, "CrossFactors")) {
        std::vector<std::string> factors(nF);
        std::size_t position = 0;
        for (DOMElement* factor = First(crossFactors, "Factor"); factor != nullptr;
             factor = Next(factor, "Factor")) {
            std::string name;
            if (!Text(factor, "name", name)) {
                continue;
            }
            if (position == nF) {
                return false;
            }
            factors[position++] = name;
        }
        plan->SetCrstabsFactors(factors);
    }

    std::vector<std::vector<std::string>> rows;
    std::vector<double> probs;
    rows.reserve(nP);
    probs.reserve(nP);
    for (DOMElement* cell = First(table, "TableCell"); cell != nullptr;
         cell = Next(cell, "TableCell")) {
        std::vector<std::string> row(nF);
        std::size_t position = 0;
        for (DOMElement* category = First(cell, "CrossCategory"); category != nullptr;
             category = Next(category, "CrossCategory")) {
            row[position++] = TextOr(category, "category");
        }
        double probability = 0.0;
        if (!ReadNumber(cell, "probability", probability, MissingValue::kRefused)) {
            return false;
        }
        rows.push_back(std::move(row));
        probs.push_back(probability);
    }
    plan->SetCrstabsMatrix(rows);
    plan->SetCrstabsProbs(probs);
    return true;
}

bool MCPlanXMLHandler::HandleSettingsElement(DOMElement* settings, SPCSettings*& plan) {
    int maxCases = 0;
    int nCriteria = 0;
    if (!ReadInt(settings, "simulatedCases", maxCases)) {
        return false;
    }
    plan->SetMaxCases(maxCases);
    if (!ReadInt(settings, "numberOfCriteria", nCriteria)) {
        return false;
    }
    for (DOMElement* criteria = First(settings, "Criteria"); criteria != nullptr;
         criteria = Next(criteria, "Criteria")) {
        std::string target;
        std::string type;
        if (!RequiredName(criteria, "target", target) || !RequiredName(criteria, "type", type)) {
            return false;
        }
        if (type == "point_value") {
            const DOMElement* pointValue = First(criteria, "PointValue");
            double threshold = 0.0;
            double level = 0.0;
            if (pointValue == nullptr ||
                !ReadNumber(pointValue, "threshold", threshold, MissingValue::kRefused)) {
                return false;
            }
            const std::string unit = TextOr(pointValue, "unit");
            if (unit != "value" && unit != "percent") {
                return false;
            }
            // The level is written as a percentage and kept as a fraction.
            if (!ReadNumber(pointValue, "confidenceLevel", level, MissingValue::kRefused) ||
                level < 0.0 || level > 100.0) {
                return false;
            }
            plan->SetStopCriteriaMean(target, threshold,
                                      unit == "percent" ? kUnitPercent : kUnitValue, level / 100.0);
        } else if (type == "tail") {
            const DOMElement* tail = First(criteria, "Tail");
            if (tail == nullptr) {
                return false;
            }
            // An absent or unreadable threshold is stored as missing, a frequency as 0.
            double threshold = MCMV::Missing();
            static_cast<void>(ReadNumber(tail, "threshold", threshold, MissingValue::kRefused));
            int frequency = 0;
            static_cast<void>(ReadInt(tail, "frequency", frequency));
            plan->SetStopCriteriaTails(
                target, threshold, TextOr(tail, "side") == "left" ? kSideLeft : kSideRight,
                TextOr(tail, "type") == "percentile" ? kTailPercentile : kTailValue, frequency);
        } else {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Probabilities

bool MCPlanXMLHandler::HandleProbabilityEle(const DOMElement* parent, std::vector<double>& probs) {
    for (DOMElement* probability = First(parent, "Probability"); probability != nullptr;
         probability = Next(probability, "Probability")) {
        double value = 0.0;
        if (!ReadNumber(probability, "value", value, MissingValue::kAllowed)) {
            return false;
        }
        probs.push_back(value);
    }
    return true;
}

bool MCPlanXMLHandler::HandleProbabilityEle(const DOMElement* parent, DistInfoElem*& dist,
                                            const std::string& name, std::vector<double>& probs) {
    const bool read = HandleProbabilityEle(parent, probs);
    if (read && !probs.empty() && dist != nullptr) {
        static_cast<void>(dist->AddParameter(name, probs));
    }
    return read;
}

} // namespace MCMCSP_800
