/*
 * Implements the plan's bookkeeping: the first model file and its targets, the simulated and fixed
 * inputs (one name across both lists), the correlation variables with their lower-triangular
 * matrix, the stop criteria, checks against the host's variables, and the completion of all of
 * these from fitting results. fvCorrVars and fvvCorrMatrix are kept in step: row r and column r
 * belong to variable r, and a missing cell defaults to the identity. SetDFCOutput is the entry
 * point for fitting results: it fills each record's distribution through SetDFCFieldDist, then
 * builds correlations only when the plan has no correlation variables, then replaces the
 * contingency table and forgets its category codes.
 */
#include "simulation_common/spcsettings.h"

#include "component/mcspassert.h"
#include "mccommon/display.h"
#include "mccommon/mcmv.h"

#include <algorithm>

namespace MCMCSP_800 {

using namespace MCSPConst;
using MCCommon_800::MCMV;
using MCXML_800::MCVarList;

namespace {

// Linear search returning the first input with that name, or null; the pointer points into the
// vector, so any later append to that vector may leave it dangling.
template <typename Input>
const Input* FindByName(const std::vector<Input>& inputs, const std::string& name) {
    const auto it = std::find_if(inputs.begin(), inputs.end(), [&name](const Input& input) {
        return input.GetVarName() == name;
    });
    return it == inputs.end() ? nullptr : &*it;
}

//! A row of `size` zeros with 1.0 at `diagonal`: row `diagonal` of the identity.
std::vector<double> IdentityRow(std::size_t size, std::size_t diagonal) {
    std::vector<double> row(size, 0.0);
    // A diagonal at or past the end gives a row of zeros only; IdentityRow(3, 1) gives {0, 1, 0}.
    if (diagonal < size) {
        row[diagonal] = 1.0;
    }
    return row;
}

// Ordinal counts as categorical here, so ordinal targets go to the categorical target list, while
// InitCorrMatrix still puts ordinal inputs among the correlation variables.
bool IsCategoricalLevel(MeasureLevel level) {
    return level == kLevelCategorical || level == kLevelOrdinal;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Nested records

void SPCSettings::ModelFileTarget::Display() const {
    using namespace MCDisplay_800;
    DisplayFrame frame("Start of display ModelFileTarget object",
                       "End of display ModelFileTarget object");
    DisplayS("The target name:", fName);
    DisplayS("The target map name:", fMapName);
    DisplayS("The output format:", fOutputFormat);
    DisplayS("The target Comment:", fComment);
    DisplayB("The target whether or not exclude from output:", fbExcludeFromOutput);
    DisplayB("The target whether or not has target filter :", fbHasTargetFilter);
    DisplayD("The filter low value  :", fFilterLow);
    DisplayB("The filter include low value  :", fbIncludeLow);
    DisplayD("The filter high value  :", fFilterHigh);
    DisplayB("The filter include high value :", fbIncludeHigh);
}

void SPCSettings::ModelFileElem::Display() const {
    using namespace MCDisplay_800;
    DisplayFrame frame("Start of display ModelFileElem object",
                       "End of display ModelFileElem object");
    DisplayS("The model file path:", fFilePath);
    DisplayB("The custom Models:", fbCustomModel);
    for (std::size_t i = 0; i < fvTargets.size(); ++i) {
        DisplayI("Target collection index", static_cast<long long>(i));
        fvTargets[i].Display();
    }
}

void SPCSettings::StopCriteriaPointValue::Display() const {
    using namespace MCDisplay_800;
    DisplayFrame frame("Start of display StopCriteriaPointValue object",
                       "End of display StopCriteriaPointValue object");
    DisplayS("The parameter:", GetStatisticDisplayWord(fStatistic));
    DisplayS("The target name:", fTargetName);
    DisplayD("The threshold  :", fThreshold);
    DisplayD("The CiLevel  :", fCiLevel);
    DisplayS("The unit:", GetUnitTypeDisplayWord(fUnit));
}

void SPCSettings::StopCriteriaTails::Display() const {
    using namespace MCDisplay_800;
    DisplayFrame frame("Start of display StopCriteriaTails object",
                       "End of display StopCriteriaTails object");
    DisplayS("The target name:", fTargetName);
    DisplayD("The threshold  :", fThreshold);
    DisplayS("The side:", GetSideTypeDisplayWord(fSide));
    DisplayS("The type:", GetTailTypeDisplayWord(fType));
}

// ---------------------------------------------------------------------------------------------
// Model

void SPCSettings::SetModel(const std::string& path, bool custom) {
    // Only the first model file is used by the getters; it is created empty when the plan has
    // none, and later entries are never touched.
    if (fvModelFiles.empty()) {
        fvModelFiles.emplace_back();
    }
    fvModelFiles.front().fFilePath = path;
    fvModelFiles.front().fbCustomModel = custom;
}

void SPCSettings::AddModelTarget(const ModelFileTarget& target) {
    if (fvModelFiles.empty()) {
        fvModelFiles.emplace_back();
    }
    fvModelFiles.front().fvTargets.push_back(target);
}

// Unlike AddModelTarget, this does nothing without a model file; setting target 3 on a list of one
// pads it with default targets 1 and 2 before writing.
void SPCSettings::SetModelTarget(std::size_t i, const ModelFileTarget& target) {
    if (fvModelFiles.empty()) {
        return;
    }
    std::vector<ModelFileTarget>& targets = fvModelFiles.front().fvTargets;
    if (targets.size() < i + 1) {
        targets.resize(i + 1);
    }
    targets[i] = target;
}

// Appends a new file and returns a pointer into the vector, which a later append may invalidate;
// only the first file is read back by GetModelFile, IsCustomModel and the target getters.
SPCSettings::ModelFileElem* SPCSettings::CreateModelFileInfo() {
    fvModelFiles.emplace_back();
    return &fvModelFiles.back();
}

std::string SPCSettings::GetModelFile() const {
    return fvModelFiles.empty() ? std::string() : fvModelFiles.front().fFilePath;
}

bool SPCSettings::IsCustomModel() const {
    return !fvModelFiles.empty() && fvModelFiles.front().fbCustomModel;
}

void SPCSettings::GetModelTargets(std::vector<ModelFileTarget>& targets) const {
    targets.clear();
    if (!fvModelFiles.empty()) {
        targets = fvModelFiles.front().fvTargets;
    }
}

// Pointers into the first file's targets, valid until those targets change; a target whose level
// is still unknown is not categorical or ordinal and so is listed here as continuous.
std::vector<const SPCSettings::ModelFileTarget*> SPCSettings::GetContinuousModelTargets() const {
    std::vector<const ModelFileTarget*> targets;
    if (!fvModelFiles.empty()) {
        for (const ModelFileTarget& target : fvModelFiles.front().fvTargets) {
            if (!IsCategoricalLevel(target.fMeasurementLevel)) {
                targets.push_back(&target);
            }
        }
    }
    return targets;
}

std::vector<const SPCSettings::ModelFileTarget*> SPCSettings::GetCategoricalModelTargets() const {
    std::vector<const ModelFileTarget*> targets;
    if (!fvModelFiles.empty()) {
        for (const ModelFileTarget& target : fvModelFiles.front().fvTargets) {
            if (IsCategoricalLevel(target.fMeasurementLevel)) {
                targets.push_back(&target);
            }
        }
    }
    return targets;
}

// ---------------------------------------------------------------------------------------------
// Inputs

void SPCSettings::NoteIteration(std::size_t nValues, int position, DistInputType type) {
    // Only an input with more than one distribution or value becomes the iteration; a later such
    // input overrides an earlier one, and position is the index within its own list, told apart by
    // type.
    if (nValues > 1) {
        fIterationIndex = position;
        fIterationType = type;
    }
}

void SPCSettings::AddSimulationInput(const SimInputSpecs& input) {
    // Names are unique across simulated and fixed inputs together: a duplicate of either kind is
    // dropped silently.
    if (CheckExist(input.GetVarName())) {
        return;
    }
    fvSimInputs.push_back(input);
    // The position is taken after the append, so it is the new input's index.
    NoteIteration(input.GetDistElementSize(), static_cast<int>(fvSimInputs.size() - 1),
                  input.IsManual() ? kIterManualInput : kIterAutofitInput);
}

void SPCSettings::AddFixedInput(const FixedInputSpecs& input) {
    if (CheckExist(input.GetVarName())) {
        return;
    }
    fvFixedInputs.push_back(input);
    NoteIteration(input.GetInputValueSize(), static_cast<int>(fvFixedInputs.size() - 1),
                  kIterFixedInput);
}

void SPCSettings::AddFixedInput(const std::string& name, const std::vector<double>& values,
                                const std::string& format) {
    // Checked before building so nothing is constructed for a duplicate; AddFixedInput repeats the
    // check.
    if (CheckExist(name)) {
        return;
    }
    FixedInputSpecs input;
    input.SetVarName(name);
    input.SetInputValue(values);
    input.SetOutputFormat(format);
    input.SetValueType(MCXML_800::IMCVariable::kNumericStorage);
    AddFixedInput(input);
}

void SPCSettings::AddFixedInput(const std::string& name, const std::vector<std::string>& values,
                                const std::string& format) {
    if (CheckExist(name)) {
        return;
    }
    FixedInputSpecs input;
    input.SetVarName(name);
    input.SetInputValue(values);
    input.SetOutputFormat(format);
    input.SetValueType(MCXML_800::IMCVariable::kStringStorage);
    AddFixedInput(input);
}

void SPCSettings::AddFixedInput(const std::string& name, double low, double high, int n,
                                const std::string& format) {
    // A NaN bound also fails !(high > low); an infinite bound passes here, SetFixedInput then adds
    // no values, and the field is still added with none.
    if (CheckExist(name) || !(high > low) || n <= 1) {
        return;
    }
    FixedInputSpecs input;
    input.SetVarName(name);
    input.SetFixedInput(low, high, n);
    input.SetOutputFormat(format);
    input.SetValueType(MCXML_800::IMCVariable::kNumericStorage);
    AddFixedInput(input);
}

SimInputSpecs* SPCSettings::GetSimInput(const std::string& name) {
    // The cast only removes the const added by the shared const search; the vector itself is
    // non-const in this member.
    return const_cast<SimInputSpecs*>(FindByName(fvSimInputs, name));
}

const SimInputSpecs* SPCSettings::GetSimInput(const std::string& name) const {
    return FindByName(fvSimInputs, name);
}

FixedInputSpecs* SPCSettings::GetFixedInput(const std::string& name) {
    return const_cast<FixedInputSpecs*>(FindByName(fvFixedInputs, name));
}

const FixedInputSpecs* SPCSettings::GetFixedInput(const std::string& name) const {
    return FindByName(fvFixedInputs, name);
}

bool SPCSettings::CheckExist(const std::string& name) const {
    return GetSimInput(name) != nullptr || GetFixedInput(name) != nullptr;
}

void SPCSettings::SetFixedInputAssociatedTargets(const std::string& name,
                                                 const std::vector<std::string>& targets) {
    // An unknown name is ignored; a simulated input of that name is not looked at.
    if (FixedInputSpecs* input = GetFixedInput(name)) {
        input->SetAssociatTargetNames(targets);
    }
}

// ---------------------------------------------------------------------------------------------
// Correlations

std::size_t SPCSettings::CorrVarPosition(const std::string& name) {
    // Registers the name when it is new, so every call leaves the name in fvCorrVars; the matrix
    // rows are added by the caller.
    const auto it = std::find(fvCorrVars.begin(), fvCorrVars.end(), name);
    if (it != fvCorrVars.end()) {
        return static_cast<std::size_t>(it - fvCorrVars.begin());
    }
    fvCorrVars.push_back(name);
    return fvCorrVars.size() - 1;
}

// The column variable is registered before the row variable, so a first cell (x, y) makes the
// variables y, x. The cell is kept in the lower triangle (row >= column); rows created here
// are identity rows of the triangular shape.
void SPCSettings::SetCorrMatrixCell(const std::string& rowVar, const std::string& colVar,
                                    double value) {
    // Example: from an empty plan, cell ("x", "y", 0.5) gives c = 0 for y and r = 1 for x, so the
    // variables are y, x and the rows become [1] and [0.5, 1].
    std::size_t c = CorrVarPosition(colVar);
    std::size_t r = CorrVarPosition(rowVar);
    // Swapping keeps every stored cell in the lower triangle, so (x, y) and (y, x) write the same
    // cell.
    if (c > r) {
        std::swap(r, c);
    }
    if (fvvCorrMatrix.size() < r + 1) {
        fvvCorrMatrix.resize(r + 1);
    }
    // Only empty rows are filled; rows already holding values, including full-width rows from
    // SetDFCCorrMatrix, are kept as they are.
    for (std::size_t k = 0; k <= r; ++k) {
        if (fvvCorrMatrix[k].empty()) {
            fvvCorrMatrix[k] = IdentityRow(k + 1, k);
        }
    }
    // A diagonal cell is never written: its value is ignored and the diagonal keeps what the row
    // holds.
    if (r == c) {
        return;
    }
    // A row appended by AddCorrMatrixRow may be shorter than the triangle; widen it rather
    // than write past its end.
    std::vector<double>& row = fvvCorrMatrix[r];
    if (row.size() < c + 1) {
        row.resize(c + 1, 0.0);
    }
    row[c] = value;
}

// Lists the lower triangle with its diagonal, row by row; for variables y, x above this gives (y,
// y, 1), (x, y, 0.5), (x, x, 1).
void SPCSettings::GetCorrMatrixCellCollection(std::vector<CorrMatrixCell>& cells) const {
    cells.clear();
    // Rows without a variable (possible only through AddCorrMatrixRow) have no name to list.
    const std::size_t nRows = std::min(fvvCorrMatrix.size(), fvCorrVars.size());
    for (std::size_t r = 0; r < nRows; ++r) {
        const std::vector<double>& row = fvvCorrMatrix[r];
        // Rows from SetCorrMatrixCell are triangular and rows from SetDFCCorrMatrix are full
        // width; reading only c <= r serves both shapes.
        for (std::size_t c = 0; c <= r && c < row.size(); ++c) {
            cells.push_back(CorrMatrixCell{fvCorrVars[r], fvCorrVars[c], row[c]});
        }
    }
}

// Chooses the variables by each input's effective level, continuous or ordinal; categorical inputs
// and those of level 0 take no part in correlations.
void SPCSettings::InitCorrMatrix() {
    fvCorrVars.clear();
    for (const SimInputSpecs& input : fvSimInputs) {
        const MeasureLevel level = SimInputSpecs::GetEffectMeasurementLevel(input);
        if (level == kLevelContinuous || level == kLevelOrdinal) {
            fvCorrVars.push_back(input.GetVarName());
        }
    }
    fvvCorrMatrix.clear();
    // An empty matrix leaves the identity over the variables just chosen; it cannot fail.
    static_cast<void>(SetDFCCorrMatrix(MCMath_800::MCSymMatrix()));
}

// Builds full-width rows: the first n come from `m`, each set to nVars entries with zeros padded,
// and rows n to nVars - 1 are identity rows; with nVars = 3 and n = 2, row 2 is [0, 0, 1].
bool SPCSettings::SetDFCCorrMatrix(const MCMath_800::MCSymMatrix& m) {
    fvvCorrMatrix.clear();
    const std::size_t nVars = fvCorrVars.size();
    const int n = m.GetNRows();
    // The matrix is already cleared, so a matrix larger than the variable list returns false and
    // leaves the plan with no correlation rows.
    if (n < 0 || static_cast<std::size_t>(n) > nVars) {
        return false;
    }
    std::vector<double> row;
    for (int r = 0; r < n; ++r) {
        // A row that cannot be read clears the rows already copied, so the plan never keeps a
        // partly copied matrix.
        if (!m.GetRow(r, row)) {
            fvvCorrMatrix.clear();
            return false;
        }
        row.resize(nVars, 0.0);
        fvvCorrMatrix.push_back(row);
    }
    for (std::size_t r = static_cast<std::size_t>(n); r < nVars; ++r) {
        fvvCorrMatrix.push_back(IdentityRow(nVars, r));
    }
    return true;
}

// Row and column r of the results' matrix belong to covariate record r.
bool SPCSettings::GetCorrMatrixCellCollectionFrom(std::vector<CorrMatrixCell>& cells,
                                                  const DFCOutputStats* results) {
    cells.clear();
    // Cells are cleared first, so every return leaves only the cells of a complete read.
    if (results == nullptr) {
        return false;
    }
    const MCMath_800::MCSymMatrix& matrix = results->GetCorrMatrix();
    const std::vector<DFCOutputStats::DFCVarDistInfo>& records = results->GetCovarDistInfo();
    const int n = matrix.GetNRows();
    // No variable or a single one gives no cells and still succeeds: there is no pair to
    // correlate.
    if (n <= 1) {
        return true;
    }
    // A row without a record would have no name to list.
    if (static_cast<std::size_t>(n) > records.size()) {
        return false;
    }
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(n));
    // All rows are read before any cell is added, so a failed read returns false with `cells`
    // empty.
    for (int r = 0; r < n; ++r) {
        if (!matrix.GetRow(r, rows[static_cast<std::size_t>(r)])) {
            return false;
        }
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c <= r; ++c) {
            cells.push_back(
                CorrMatrixCell{records[r].fFittedVarName, records[c].fFittedVarName, rows[r][c]});
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Stop criteria

void SPCSettings::SetStopCriteriaMean(const std::string& target, double threshold, UnitType unit,
                                      double ciLevel) {
    // Criteria are appended, never replaced; a second mean criterion for the same target is stored
    // too, and GetStopCriteriaMean returns the first one found.
    StopCriteriaPointValue criterion;
    criterion.fStatistic = kStatisticMean;
    criterion.fTargetName = target;
    criterion.fThreshold = threshold;
    criterion.fUnit = unit;
    criterion.fCiLevel = ciLevel;
    fvStopPointValues.push_back(criterion);
}

void SPCSettings::SetStopCriteriaTails(const std::string& target, double threshold, SideType side,
                                       TailType type, int frequency) {
    StopCriteriaTails criterion;
    criterion.fTargetName = target;
    criterion.fThreshold = threshold;
    criterion.fSide = side;
    criterion.fType = type;
    criterion.fFrequency = frequency;
    fvStopTails.push_back(criterion);
}

bool SPCSettings::GetStopCriteriaMean(const std::string& target, double& threshold, UnitType& unit,
                                      double& ciLevel) const {
    const StopCriteriaPointValue* found = nullptr;
    // A single mean criterion is returned for any target name, matching or not; only with several
    // is the target name compared.
    if (fvStopPointValues.size() == 1 && fvStopPointValues.front().fStatistic == kStatisticMean) {
        found = &fvStopPointValues.front();
    } else {
        for (const StopCriteriaPointValue& criterion : fvStopPointValues) {
            if (criterion.fStatistic == kStatisticMean && criterion.fTargetName == target) {
                found = &criterion;
                break;
            }
        }
    }
    if (found == nullptr) {
        return false;
    }
    threshold = found->fThreshold;
    unit = found->fUnit;
    ciLevel = found->fCiLevel;
    return true;
}

bool SPCSettings::GetStopCriteriaTails(const std::string& target, double& threshold, SideType& side,
                                       TailType& type, int& frequency) const {
    const StopCriteriaTails* found = nullptr;
    // Likewise, a single tails criterion is returned whatever `target` is, and its statistic is
    // not checked since tails criteria have none.
    if (fvStopTails.size() == 1) {
        found = &fvStopTails.front();
    } else {
        for (const StopCriteriaTails& criterion : fvStopTails) {
            if (criterion.fTargetName == target) {
                found = &criterion;
                break;
            }
        }
    }
    if (found == nullptr) {
        return false;
    }
    threshold = found->fThreshold;
    side = found->fSide;
    type = found->fType;
    frequency = found->fFrequency;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Checks against the host's variables

bool SPCSettings::ValidateVarInfo(const MCVarList& vars) const {
    // Every simulated and fixed input must be a host variable; correlation and crosstab names need
    // only be simulated inputs, which the first loop has already checked against the host. An
    // empty plan passes.
    for (const SimInputSpecs& input : fvSimInputs) {
        if (vars.FindVariable(input.GetVarName()) < 0) {
            return false;
        }
    }
    for (const FixedInputSpecs& input : fvFixedInputs) {
        if (vars.FindVariable(input.GetVarName()) < 0) {
            return false;
        }
    }
    for (const std::string& name : fvCorrVars) {
        if (GetSimInput(name) == nullptr) {
            return false;
        }
    }
    for (const std::string& name : fvCrstabsFactors) {
        if (GetSimInput(name) == nullptr) {
            return false;
        }
    }
    return true;
}

// Only targets of unknown level are filled, from the host variable of the same name; a target the
// host lacks stays unknown and is later listed as continuous.
void SPCSettings::CompleteVarInfo(const MCVarList& vars) {
    if (fvModelFiles.empty()) {
        return;
    }
    for (ModelFileTarget& target : fvModelFiles.front().fvTargets) {
        if (target.fMeasurementLevel != kLevelUnknown) {
            continue;
        }
        if (const MCXML_800::IMCVariable* variable = vars.GetVariable(target.fName)) {
            target.fMeasurementLevel = GetMCSPMeasureLevel(variable);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Completion from fitting results

// The best distribution's parameters come in the order of its parameter names; a Categorical
// carries its categories as the names and their probabilities as the values, and an
// Empirical (the fallback when no candidate fits) the minimum, maximum, standard deviation and
// then the bin proportions.
void SPCSettings::SetDFCFieldDist(const DFCOutputStats::DFCVarDistInfo& record) {
    SimInputSpecs* input = GetSimInput(record.fFittedVarName);
    // A record without a best distribution (a field taking part in the correlations only, or
    // one nothing was fitted to) has nothing to give: a distribution of type 15 would make
    // the plan unreadable. A manual input keeps the distribution its user chose.
    if (input == nullptr || record.fDistBestType == kDistUnknown ||
        !input->IsRequireAutofitting()) {
        return;
    }
    const std::vector<double>& params = record.fDistBestParams;
    const std::vector<std::string>& names = record.fDistBestParamNames;

    if (record.fDistBestType == kDistEmpirical) {
        // At least four values are needed: the three scalars and one bin proportion; params {0,
        // 10, 2.5, 0.2, 0.8} give min 0, max 10, stddev 2.5 and probs {0.2, 0.8}.
        if (!MCSP_ASSERT(params.size() > 3, "outVarInfo.fDistBestParams.size() > 3")) {
            return;
        }
        // An Empirical distribution prepared without parameters is filled; otherwise the fitted
        // one is added beside what the input holds, never mixed into a distribution of another
        // type or into a filled one.
        DistInfoElem* dist = input->GetDistribution(0);
        // The first distribution is reused only when it is an Empirical with no parameters; any
        // other case appends a new Empirical beside what the input holds.
        if (dist == nullptr || dist->GetDistType() != kDistEmpirical ||
            dist->GetParameterSize() != 0) {
            const int added = input->AddDistribution(kDistEmpirical);
            dist = added < 0 ? nullptr : input->GetDistribution(static_cast<std::size_t>(added));
        }
        if (!MCSP_ASSERT(dist != nullptr, "distElem != 0")) {
            return;
        }
        // AddParameter results are not checked: a parameter that fails its checks is left out and
        // the others are still added.
        static_cast<void>(dist->AddParameter("min", params[0]));
        static_cast<void>(dist->AddParameter("max", params[1]));
        static_cast<void>(dist->AddParameter("stddev", params[2]));
        static_cast<void>(
            dist->AddParameter("probs", std::vector<double>(params.begin() + 3, params.end())));
        return;
    }

    // The fitted distribution is appended after any the input already holds; AddDistribution
    // returns -1 for an invalid type, which ends here without change.
    const int added = input->AddDistribution(record.fDistBestType);
    DistInfoElem* dist =
        added < 0 ? nullptr : input->GetDistribution(static_cast<std::size_t>(added));
    if (dist == nullptr) {
        return;
    }
    if (record.fDistBestType == kDistCategorical) {
        // For a Categorical the record's names are the categories and its values their
        // probabilities, each stored as one list parameter.
        static_cast<void>(dist->AddParameter("cats", names));
        static_cast<void>(dist->AddParameter("probs", params));
        return;
    }
    // Values follow names by position: a name without a value gets missing, and values beyond the
    // last name are dropped.
    for (std::size_t i = 0; i < names.size(); ++i) {
        static_cast<void>(
            dist->AddParameter(names[i], i < params.size() ? params[i] : MCMV::Missing()));
    }
}

// Row r of the fitted matrix belongs to covariate record r. Only records naming a simulated
// input can be correlation variables, so the matrix is cut down to those records before it is
// stored (keeping each correlation with its own pair of fields); the other continuous and
// ordinal inputs without a mapped name follow with identity rows.
void SPCSettings::SetDFCCorrelations(const DFCOutputStats& results) {
    fvvCorrMatrix.clear();
    std::vector<std::string> names;
    std::vector<int> records;
    const std::vector<DFCOutputStats::DFCVarDistInfo>& covariates = results.GetCovarDistInfo();
    for (std::size_t i = 0; i < covariates.size(); ++i) {
        const std::string& name = covariates[i].fFittedVarName;
        // Only records naming a simulated input are kept, and a repeated name keeps its first
        // record, so each variable gets one matrix position.
        if (GetSimInput(name) != nullptr &&
            std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
            records.push_back(static_cast<int>(i));
        }
    }

    const MCMath_800::MCSymMatrix& fitted = results.GetCorrMatrix();
    const int nFitted = fitted.GetNRows();
    MCMath_800::MCSymMatrix matched(static_cast<int>(names.size()));
    for (std::size_t a = 0; a < records.size(); ++a) {
        for (std::size_t b = 0; b <= a; ++b) {
            const int ra = records[a];
            const int rb = records[b];
            // A record past the fitted matrix gets 1 on the diagonal and 0 elsewhere; with records
            // {0, 2, 3} and three fitted rows, pair (3, 0) gives 0 and (3, 3) gives 1.
            const double value = ra < nFitted && rb < nFitted ? fitted.GetElem(ra, rb)
                                 : a == b                     ? 1.0
                                                              : 0.0;
            matched.SetElem(static_cast<int>(a), static_cast<int>(b), value);
        }
    }

    for (const SimInputSpecs& input : fvSimInputs) {
        const MeasureLevel level = SimInputSpecs::GetEffectMeasurementLevel(input);
        // Inputs with a mapped name are not appended; those appended lie past the matched rows, so
        // SetDFCCorrMatrix gives them identity rows.
        if (input.GetMapVarName().empty() &&
            (level == kLevelContinuous || level == kLevelOrdinal) &&
            std::find(names.begin(), names.end(), input.GetVarName()) == names.end()) {
            names.push_back(input.GetVarName());
        }
    }
    fvCorrVars = names;
    // The matched matrix never has more rows than there are variables: this cannot fail.
    static_cast<void>(SetDFCCorrMatrix(matched));
}

void SPCSettings::SetDFCOutput(const DFCOutputStats& results) {
    // Covariate records are handled before factor records; a field in both lists gets one
    // distribution per record only while it still requires autofitting.
    for (const DFCOutputStats::DFCVarDistInfo& record : results.GetCovarDistInfo()) {
        SetDFCFieldDist(record);
    }
    for (const DFCOutputStats::DFCVarDistInfo& record : results.GetFactorDistInfo()) {
        SetDFCFieldDist(record);
    }
    // Correlations the plan already holds (read from a file or set by the user) are kept.
    if (fvCorrVars.empty()) {
        SetDFCCorrelations(results);
    }
    // Crosstabs asked for with fewer than two factors give no table. A factor list without
    // rows would make the simulator draw its cases from an empty table, so the plan then
    // keeps the table it has.
    if (results.GetUseCrosstabs() && !results.GetCrstabsMatrix().empty()) {
        // Factor k of the table is factor record k, so the factor list is rebuilt in record order
        // to match the columns of the new rows.
        fvCrstabsFactors.clear();
        for (const DFCOutputStats::DFCVarDistInfo& record : results.GetFactorDistInfo()) {
            fvCrstabsFactors.push_back(record.fFittedVarName);
        }
        fvvCrstabsMatrix = results.GetCrstabsMatrix();
        fvCrstabsProbs = results.GetCrstabsProbs();
        // The old codes index the old table, so they are forgotten and the next EncodeCatValues
        // computes them for the new rows.
        ResetCategEncoding();
    }
}

// ---------------------------------------------------------------------------------------------
// Display

// One display line or block per part of the plan, in the plan's order: a list, kept whole.
void SPCSettings::Display(std::ostream& os) const {
    using namespace MCDisplay_800;
    ScopedOutStream redirect(os);
    DisplayFrame frame("Start of display SPCSettings object", "End of display SPCSettings object");

    DisplayText("-------------Model----------------");
    for (const ModelFileElem& file : fvModelFiles) {
        file.Display();
    }

    DisplayText("-------------Simulate predictor----------------");
    for (std::size_t i = 0; i < fvSimInputs.size(); ++i) {
        DisplayI("Simulation collection index", static_cast<long long>(i));
        fvSimInputs[i].Display();
    }

    DisplayText("-------------Fixed predictor----------------");
    for (std::size_t i = 0; i < fvFixedInputs.size(); ++i) {
        DisplayI("Fixed collection index", static_cast<long long>(i));
        fvFixedInputs[i].Display();
    }

    DisplayText("-------------Correlations----------------");
    DisplayB("The correlations locked:", fbCorrLocked);
    DisplaySV("The Correlations Variables:", fvCorrVars);
    DisplayDVV("The Correlations matrix:", fvvCorrMatrix);

    DisplayText("-------------AutoFit----------------");
    DisplayI("The number of cases in to use for distribution fitting:", fAutoFitNCases);
    DisplayI("The max iterations use for distribution fitting:", fAutoFitMaxIterations);
    DisplayI("The number of bins use for distribution fitting:", fBins);
    DisplayS("The Type of Fit Test for scale variables", GetGoodFitTypeDisplayWord(fAutoFitType));

    DisplayText("-------------Settings----------------");
    DisplayB("Use random seed:", fbUseRandomSeed);
    DisplayD("The random seed:", fSeed);
    DisplayI("The maximum number of cases used:", fMaxCases);

    DisplayText("-------------Stop Criteria----------------");
    for (std::size_t i = 0; i < fvStopPointValues.size(); ++i) {
        DisplayI("PointValue collection index", static_cast<long long>(i));
        fvStopPointValues[i].Display();
    }
    for (std::size_t i = 0; i < fvStopTails.size(); ++i) {
        DisplayI("Tails collection index", static_cast<long long>(i));
        fvStopTails[i].Display();
    }

    DisplayText("-------------Crosstabs----------------");
    DisplaySV("The Crosstabs Variables:", fvCrstabsFactors);
    DisplaySVV("The Crosstabs matrix:", fvvCrstabsMatrix);
    DisplayDV("The Crosstabs probabilities:", fvCrstabsProbs);
    DisplayB("Categorical values encoded:", fbCategEncoded);

    DisplayText("-------------System Settings----------------");
    DisplayI("The maximum number of threads:", fMaxThreadNum);
    DisplayI("The memory cache limit in KB:", fMemCacheKB);
    // Only whether each callback or factory is set is printed, never what it holds.
    DisplayText(fpProgressListener ? "Progress Listener is defined"
                                   : "Progress Listener is undefined");
    DisplayText(fpCancel ? "Procedure Cancel is defined" : "Procedure Cancel is undefined");
    DisplayText(fpThreadFactory ? "Thread Factory is defined" : "Thread Factory is undefined");
    DisplayText(fpThreadIterFactory ? "Thread Iterator Factory is defined"
                                    : "Thread Iterator Factory is undefined");
}

} // namespace MCMCSP_800
