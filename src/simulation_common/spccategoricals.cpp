// The factors' categories against the host's variables and the contingency table's rows as
// category codes (SPCSettings::AdjustCategoricals, SPCSettings::EncodeCatValues).
#include "simulation_common/spcsettings.h"

#include "component/mcspassert.h"

#include <algorithm>

namespace MCMCSP_800 {

using MCXML_800::MCVarList;

namespace {

//! Drops the rows of `matrix` (and their probabilities in `probs`) whose category for factor
//! `k` is one of `unmatched`; true when one was dropped.
bool DropRowsNaming(std::size_t k, const std::vector<std::string>& unmatched,
                    std::vector<std::vector<std::string>>& matrix, std::vector<double>& probs) {
    bool removed = false;
    std::vector<std::vector<std::string>> keptRows;
    std::vector<double> keptProbs;
    for (std::size_t r = 0; r < matrix.size(); ++r) {
        const std::vector<std::string>& row = matrix[r];
        const bool drop = k < row.size() &&
                          std::find(unmatched.begin(), unmatched.end(), row[k]) != unmatched.end();
        if (drop) {
            removed = true;
            continue;
        }
        keptRows.push_back(row);
        if (r < probs.size()) {
            keptProbs.push_back(probs[r]);
        }
    }
    // Probabilities without a row (a table whose lists differ in length) stay at the end.
    for (std::size_t r = matrix.size(); r < probs.size(); ++r) {
        keptProbs.push_back(probs[r]);
    }
    matrix = std::move(keptRows);
    probs = std::move(keptProbs);
    return removed;
}

//! Scales `probs` to sum 1, when their sum is positive.
void Normalize(std::vector<double>& probs) {
    double sum = 0.0;
    for (const double p : probs) {
        sum += p;
    }
    if (!probs.empty() && sum > 0.0) {
        for (double& p : probs) {
            p /= sum;
        }
    }
}

} // namespace

void SPCSettings::ResetCategEncoding() {
    fvvCrstabsEncod.clear();
    fbCategEncoded = false;
}

// Aligning changes the factors' category lists and dropping rows changes the table, so codes
// computed before no longer point at the right categories: they are forgotten, and the next
// EncodeCatValues computes them again.
void SPCSettings::AdjustCategoricals(const MCVarList& vars) {
    bool changed = false;
    for (SimInputSpecs& input : fvSimInputs) {
        if (!input.IsFinalCategoricalDist()) {
            continue;
        }
        const MCXML_800::IMCVariable* variable = vars.GetVariable(input.GetVarName());
        if (variable == nullptr) {
            continue;
        }
        std::vector<std::string> before;
        std::vector<std::string> after;
        input.GetFinalCategories(before);
        input.AdjustCategories(variable);
        input.GetFinalCategories(after);
        changed = changed || before != after;
    }

    // Rows name one category per factor; a row too short to name one for a factor is kept,
    // and EncodeCatValues gives it the code -1 there.
    bool removed = false;
    for (std::size_t k = 0; k < fvCrstabsFactors.size(); ++k) {
        const SimInputSpecs* input = GetSimInput(fvCrstabsFactors[k]);
        if (input != nullptr &&
            DropRowsNaming(k, input->GetUnmatchedCagegories(), fvvCrstabsMatrix, fvCrstabsProbs)) {
            removed = true;
        }
    }
    if (removed) {
        changed = true;
        Normalize(fvCrstabsProbs);
    }
    if (changed) {
        ResetCategEncoding();
    }
}

void SPCSettings::EncodeCatValues() {
    if (fbCategEncoded) {
        return;
    }
    const std::size_t nFactors = fvCrstabsFactors.size();
    std::vector<std::vector<std::string>> categories(nFactors);
    for (std::size_t k = 0; k < nFactors; ++k) {
        const SimInputSpecs* input = GetSimInput(fvCrstabsFactors[k]);
        if (!MCSP_ASSERT(input != nullptr, "pSimInput != 0")) {
            continue;
        }
        const DistInfoElem* dist = input->GetFinalDistribution();
        if (!MCSP_ASSERT(dist != nullptr, "distElem != 0")) {
            continue;
        }
        std::string name;
        dist->GetParameterNameValue(0, name, categories[k]);
    }

    fvvCrstabsEncod.clear();
    fvvCrstabsEncod.reserve(fvvCrstabsMatrix.size());
    for (const std::vector<std::string>& row : fvvCrstabsMatrix) {
        std::vector<int> codes(nFactors, -1);
        for (std::size_t k = 0; k < nFactors && k < row.size(); ++k) {
            const std::vector<std::string>& cats = categories[k];
            const auto it = std::find(cats.begin(), cats.end(), row[k]);
            if (it != cats.end()) {
                codes[k] = static_cast<int>(it - cats.begin());
            }
        }
        fvvCrstabsEncod.push_back(std::move(codes));
    }
    fbCategEncoded = true;
}

} // namespace MCMCSP_800
