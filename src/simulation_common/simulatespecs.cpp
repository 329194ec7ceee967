// What a plan says about each field: value labels, simulated inputs with their
// distributions and candidate types, fixed inputs. MCDataValue and DistInfoElem are in
// distinfoelem.cpp.
#include "simulation_common/simulatespecs.h"

#include "component/mcspassert.h"
#include "mccommon/display.h"
#include "mccommon/mcmv.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace MCMCSP_800 {

using namespace MCSPConst;
using MCCommon_800::MCMV;
using MCXML_800::IMCVariable;

namespace {

//! Valid types of each level: continuous, categorical, ordinal/discrete. Empirical and
//! UserRanges describe data already binned by the user and are never fitted or chosen.
bool IsContinuousFitType(DistType t) {
    return t == kDistLognormal || t == kDistNormal ||
           (t >= kDistTriangular && t <= kDistExponential);
}

bool IsOrdinalFitType(DistType t) {
    return t == kDistBinomial || t == kDistNegbinomial || t == kDistPoisson || t == kDistBernoulli;
}

//! The types of 0 to 11 (the ones the fitting can estimate) are the candidates it reports.
constexpr int kNFittedTypes = 12;

} // namespace

// ---------------------------------------------------------------------------------------------
// MCValueLabels

void MCValueLabels::SetValueLabels(const std::vector<double>& values,
                                   const std::vector<std::string>& labels) {
    if (values.empty() || values.size() != labels.size()) {
        return;
    }
    fvNumLabelValues = values;
    fvValueLabels = labels;
}

void MCValueLabels::SetValueLabels(const std::vector<std::string>& values,
                                   const std::vector<std::string>& labels) {
    if (values.empty() || values.size() != labels.size()) {
        return;
    }
    fvStrLabelValues = values;
    fvValueLabels = labels;
}

void MCValueLabels::GetValueLabels(std::vector<double>& values,
                                   std::vector<std::string>& labels) const {
    values = fvNumLabelValues;
    labels = fvValueLabels;
}

void MCValueLabels::GetValueLabels(std::vector<std::string>& values,
                                   std::vector<std::string>& labels) const {
    values = fvStrLabelValues;
    labels = fvValueLabels;
}

// The two value lists share one label list, so after labels of the other kind were set a
// value may have no label of its own: it then has none ("").
std::string MCValueLabels::GetValueLabel(double value) const {
    const auto it = std::find(fvNumLabelValues.begin(), fvNumLabelValues.end(), value);
    const auto k = static_cast<std::size_t>(it - fvNumLabelValues.begin());
    return it != fvNumLabelValues.end() && k < fvValueLabels.size() ? fvValueLabels[k]
                                                                    : std::string();
}

std::string MCValueLabels::GetValueLabel(const std::string& value) const {
    const auto it = std::find(fvStrLabelValues.begin(), fvStrLabelValues.end(), value);
    const auto k = static_cast<std::size_t>(it - fvStrLabelValues.begin());
    return it != fvStrLabelValues.end() && k < fvValueLabels.size() ? fvValueLabels[k]
                                                                    : std::string();
}

// ---------------------------------------------------------------------------------------------
// SimInputSpecs

SimInputSpecs::SimInputSpecs(bool manual) : fbManual(manual), fbRequireAutofitting(!manual) {}

void SimInputSpecs::SetString(bool isString) {
    fValueType = isString ? IMCVariable::kStringStorage : IMCVariable::kNumericStorage;
}

void SimInputSpecs::SetAutofitted(bool autofit) {
    fbRequireAutofitting = autofit;
    fbManual = !autofit;
}

int SimInputSpecs::AddDistribution(DistType t) {
    if (t < kDistBinomial || t > kDistUnknown) {
        return -1;
    }
    DistInfoElem element;
    element.SetDistType(t);
    fvDistributions.push_back(std::move(element));
    return static_cast<int>(fvDistributions.size() - 1);
}

int SimInputSpecs::AddDistribution(const std::string& name) {
    return AddDistribution(String2DistType(name));
}

DistInfoElem* SimInputSpecs::GetDistribution(std::size_t i) {
    return i < fvDistributions.size() ? &fvDistributions[i] : nullptr;
}

const DistInfoElem* SimInputSpecs::GetDistribution(std::size_t i) const {
    return i < fvDistributions.size() ? &fvDistributions[i] : nullptr;
}

const DistInfoElem* SimInputSpecs::GetFinalDistribution() const {
    return fvDistributions.size() == 1 ? &fvDistributions[0] : nullptr;
}

DistType SimInputSpecs::GetFinalDistType() const {
    return fvDistributions.empty() ? kDistUnknown : fvDistributions[0].GetDistType();
}

void SimInputSpecs::GetFinalCategories(std::vector<std::string>& cats) const {
    if (fvDistributions.empty() || fvDistributions[0].GetDistType() != kDistCategorical) {
        return;
    }
    std::string name;
    fvDistributions[0].GetParameterNameValue(0, name, cats);
}

// Categories are matched by exact text. The host's numeric categories are taken in the
// default stream form (six significant digits), which is how the plan keeps numeric
// categories, so a plan category "1" matches a host category 1.0. For each distribution the
// probability of a matched category moves to the host's position and a host category the
// plan lacked gets 0. When plan categories are missing from the data, the probabilities that
// remain are divided by their sum S so that they again sum to 1; nothing is rescaled when
// S = 0 (no category matched) or S >= 1. The unmatched list and the all-invalid flag describe
// the first distribution, whose categories every other distribution shares.
void SimInputSpecs::AdjustCategories(const IMCVariable* var) {
    if (var == nullptr || fvDistributions.empty() ||
        fvDistributions[0].GetDistType() != kDistCategorical) {
        return;
    }
    const MCXML_800::MCCatNumEncoder* view = var->GetCategorical();
    const int kind = var->GetMeasure();
    if (view == nullptr || IsString() != (var->GetStorage() == IMCVariable::kStringStorage) ||
        (kind != IMCVariable::kNominalKind && kind != IMCVariable::kOrderedKind)) {
        return;
    }
    std::vector<std::string> hostCats;
    // Each plan category is found through a hash: K categories cost O(K), not O(K²). The
    // first of two equal host categories keeps the code, as a search from the front would.
    std::unordered_map<std::string, std::size_t> hostIndex;
    for (int k = 0; k < view->GetNCategories(); ++k) {
        hostCats.push_back(view->GetCategoryText(k));
        hostIndex.emplace(hostCats.back(), hostCats.size() - 1);
    }

    fvUnmatchedCategories.clear();
    for (std::size_t d = 0; d < fvDistributions.size(); ++d) {
        DistInfoElem& dist = fvDistributions[d];
        std::string catsName = "cats";
        std::string probsName = "probs";
        std::vector<std::string> planCats;
        std::vector<double> planProbs;
        dist.GetParameterNameValue(0, catsName, planCats);
        dist.GetParameterNameValue(1, probsName, planProbs);

        std::vector<double> probs(hostCats.size(), 0.0);
        double sum = 0.0;
        for (std::size_t i = 0; i < planCats.size(); ++i) {
            const auto it = hostIndex.find(planCats[i]);
            const double p = i < planProbs.size() ? planProbs[i] : 0.0;
            if (it != hostIndex.end()) {
                // Adding rather than storing keeps the sum right should the plan list a
                // category twice.
                probs[it->second] += p;
                sum += p;
            } else if (d == 0) {
                fvUnmatchedCategories.push_back(planCats[i]);
            }
        }
        fbAllCategoriesInvalid = planCats.size() == fvUnmatchedCategories.size();
        if (fvUnmatchedCategories.empty() && planCats.size() == hostCats.size()) {
            continue;
        }
        if (!fvUnmatchedCategories.empty() && sum > 0.0 && sum < 1.0) {
            for (double& p : probs) {
                p /= sum;
            }
        }
        DistInfoElem adjusted;
        adjusted.SetDistType(kDistCategorical);
        static_cast<void>(adjusted.AddParameter(catsName, hostCats));
        static_cast<void>(adjusted.AddParameter(probsName, probs));
        dist = std::move(adjusted);
    }
}

bool SimInputSpecs::SetDefaultAutofit(MeasureLevel level) {
    bool raised = false;
    for (int t = kDistBinomial; t < kNFittedTypes; ++t) {
        const auto type = static_cast<DistType>(t);
        if (CheckValidDist(type, level)) {
            fbAutofitDist[static_cast<std::size_t>(t)] = true;
            raised = true;
        }
    }
    return raised;
}

bool SimInputSpecs::AddAutofitDist(DistType t) {
    if (!CheckValidDist(t, GetDistTypeCategory(t))) {
        return false;
    }
    fbAutofitDist[static_cast<std::size_t>(t)] = true;
    return true;
}

bool SimInputSpecs::AddAutofitDist(const std::string& name) {
    const DistType t = String2DistType(name);
    return t != kDistUnknown && AddAutofitDist(t);
}

bool SimInputSpecs::HasAutofitTypeDist(DistType t) const {
    return t >= kDistBinomial && t < kNFittedTypes && fbAutofitDist[static_cast<std::size_t>(t)];
}

bool SimInputSpecs::HasAutofitTypeDist(const std::string& name) const {
    const DistType t = String2DistType(name);
    return t != kDistUnknown && HasAutofitTypeDist(t);
}

std::vector<DistType> SimInputSpecs::GetAutofitTypes() const {
    std::vector<DistType> types;
    for (int t = kDistBinomial; t < kNFittedTypes; ++t) {
        if (fbAutofitDist[static_cast<std::size_t>(t)]) {
            types.push_back(static_cast<DistType>(t));
        }
    }
    return types;
}

std::vector<std::string> SimInputSpecs::GetAutofitNames() const {
    std::vector<std::string> names;
    MapDistType2DistName(GetAutofitTypes(), names);
    return names;
}

bool SimInputSpecs::SetAutofitDist(const std::vector<DistType>& types, MeasureLevel& level) {
    if (!CheckValidDist(types)) {
        level = kLevelUnknown;
        return false;
    }
    for (const DistType t : types) {
        // The check leaves only types of a non-zero category, all within the table.
        fbAutofitDist[static_cast<std::size_t>(t)] = true;
    }
    level = types.empty() ? kLevelUnknown : GetDistTypeCategory(types.front());
    return true;
}

bool SimInputSpecs::SetAutofitDist(const std::vector<std::string>& names, MeasureLevel& level) {
    std::vector<DistType> types;
    MapDistName2DistType(names, types);
    return SetAutofitDist(types, level);
}

MeasureLevel SimInputSpecs::GetDistTypeCategory(DistType t) {
    if (IsOrdinalFitType(t)) {
        return kLevelOrdinal;
    }
    if (t == kDistCategorical) {
        return kLevelCategorical;
    }
    if (IsContinuousFitType(t) || t == kDistUserRanges) {
        return kLevelContinuous;
    }
    return kLevelUnknown;
}

bool SimInputSpecs::CheckValidDist(DistType t, MeasureLevel level) {
    switch (level) {
    case kLevelContinuous:
        return IsContinuousFitType(t);
    case kLevelCategorical:
        return t == kDistCategorical;
    case kLevelOrdinal:
        return IsOrdinalFitType(t);
    default:
        return false;
    }
}

bool SimInputSpecs::CheckValidDist(const std::vector<DistType>& types) {
    if (types.empty()) {
        return true;
    }
    const MeasureLevel first = GetDistTypeCategory(types.front());
    if (first == kLevelUnknown) {
        return false;
    }
    return std::all_of(types.begin(), types.end(),
                       [first](DistType t) { return GetDistTypeCategory(t) == first; });
}

// The effective level: the category of the lowest raised candidate of an autofit field, else
// that of its first distribution; a field without either is categorical when it stores texts
// and keeps its own level otherwise.
MeasureLevel SimInputSpecs::GetEffectMeasurementLevel(const SimInputSpecs& input) {
    MeasureLevel category = kLevelUnknown;
    const std::vector<DistType> candidates = input.GetAutofitTypes();
    if (input.IsAutofit() && !candidates.empty()) {
        category = GetDistTypeCategory(candidates.front());
    } else if (!input.fvDistributions.empty()) {
        category = GetDistTypeCategory(input.fvDistributions.front().GetDistType());
    }
    if (category != kLevelUnknown) {
        return category;
    }
    return input.IsString() ? kLevelCategorical : input.fMeasurementLevel;
}

void SimInputSpecs::Display() const {
    using namespace MCDisplay_800;
    DisplayFrame frame("Start of display SimInputSpecs object",
                       "End of display SimInputSpecs object");
    DisplayS("The input name:", fVarName);
    DisplayS("The input map name:", fMapVarName);
    DisplayS("The measurement level:", GetMeasureLevelDisplayWord(fMeasurementLevel));
    DisplayS("The output format:", fOutputFormat);
    DisplaySV("The associat targets:", fvAssociatTargetNames);
    DisplayB("The input field is string type:", IsString());
    DisplayB("Its output include:", fbOutput);
    if (IsAutofit()) {
        DisplayText("It is AUTOFIT.");
        std::vector<std::string> words;
        for (const DistType t : GetAutofitTypes()) {
            words.push_back(GetDistTypeDisplayWord(t));
        }
        DisplaySV("The distribution types for autofit:", words);
    } else {
        DisplayText("It is MANUAL.");
    }
    DisplayB("It is lock :", fbLocked);
    for (std::size_t i = 0; i < fvDistributions.size(); ++i) {
        DisplayI("The input distribution collection index", static_cast<long long>(i));
        fvDistributions[i].Display();
    }
    if (HasMinimum()) {
        DisplayD("The Minimum has been set and the value is:", fMinimum);
    }
    if (HasMaximum()) {
        DisplayD("The Maximum has been set and the value is:", fMaximum);
    }
}

// ---------------------------------------------------------------------------------------------
// FixedInputSpecs

void FixedInputSpecs::SetInputValue(const std::vector<double>& values) {
    fvInputValues.clear();
    for (const double value : values) {
        fvInputValues.emplace_back(value);
    }
}

void FixedInputSpecs::SetInputValue(const std::vector<std::string>& values) {
    fvInputValues.clear();
    for (const std::string& value : values) {
        fvInputValues.emplace_back(value);
    }
}

// Value i of n is low + i (high - low) / (n - 1); the ends are set exactly. When high - low
// overflows (bounds near the largest double) the same points are taken as the weighted mean
// low (1 - t) + high t, t = i / (n - 1), whose terms cannot overflow.
void FixedInputSpecs::SetFixedInput(double low, double high, int n) {
    if (!(high > low) || n < 2 || !std::isfinite(low) || !std::isfinite(high)) {
        return;
    }
    const double span = high - low;
    const double last = static_cast<double>(n - 1);
    fvInputValues.reserve(fvInputValues.size() + static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double value = high;
        if (i == 0) {
            value = low;
        } else if (i < n - 1) {
            const double t = static_cast<double>(i) / last;
            value = std::isfinite(span) ? low + static_cast<double>(i) * span / last
                                        : low * (1.0 - t) + high * t;
        }
        fvInputValues.emplace_back(value);
    }
}

void FixedInputSpecs::GetInputValue(std::vector<double>& values) const {
    for (const MCDataValue& v : fvInputValues) {
        values.push_back(v.GetAsNumeric());
    }
}

void FixedInputSpecs::GetInputValue(std::vector<std::string>& values) const {
    for (const MCDataValue& v : fvInputValues) {
        values.push_back(v.GetAsString());
    }
}

bool FixedInputSpecs::IsNumeric() const {
    return !fvInputValues.empty() && fvInputValues.front().GetType() == MCDataValue::kNumeric;
}

bool FixedInputSpecs::IsString() const {
    return !fvInputValues.empty() && fvInputValues.front().GetType() == MCDataValue::kString;
}

void FixedInputSpecs::Display() const {
    using namespace MCDisplay_800;
    DisplayFrame frame("Start of display FixedInputSpecs object",
                       "End of display FixedInputSpecs object");
    DisplaySV("The associate targets :", fvAssociatTargetNames);
    DisplayS("The output format :", fOutputFormat);
    if (IsString()) {
        std::vector<std::string> texts;
        GetInputValue(texts);
        DisplaySV("The fixed values (string):", texts);
    } else {
        std::vector<double> numbers;
        GetInputValue(numbers);
        DisplayDV("The fixed values (numeric):", numbers);
    }
    DisplayB("It is lock :", fbLocked);
}

} // namespace MCMCSP_800
