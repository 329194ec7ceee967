// The values and the distribution elements of a plan's simulated fields: MCDataValue and
// DistInfoElem with its parameter checks and label.
#include "simulation_common/simulatespecs.h"

#include "component/mcspassert.h"
#include "mccommon/display.h"
#include "mccommon/mcmv.h"
#include "mccommon/numtext.h"

#include <algorithm>
#include <initializer_list>

namespace MCMCSP_800 {

using namespace MCSPConst;
using MCCommon_800::MCMV;

namespace {

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&name](const char* candidate) { return name == candidate; });
}

//! Parameters whose values are positive: shapes, scales, Weibull's a, b, c, trials, stddev.
bool IsPositiveParameter(const std::string& name) {
    return IsOneOf(name, {"shape", "shape1", "shape2", "scale", "a", "b", "c", "n", "stddev"});
}

// Joins the entries with one space between them and none at the ends. A space is added only once
// the text is non-empty, so leading empty entries vanish while later ones still add a space: {"",
// "a", "", "b"} gives "a  b".
std::string JoinEntries(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) {
        if (!text.empty()) {
            text += ' ';
        }
        text += entry;
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// MCDataValue

double MCDataValue::GetNumeric() const {
    // Reads a double as is and widens an int, e.g. 3 gives 3.0. A text value trips the assertion
    // and then yields the missing value.
    if (const auto* d = std::get_if<double>(&fValue)) {
        return *d;
    }
    if (const auto* i = std::get_if<int>(&fValue)) {
        return static_cast<double>(*i);
    }
    MCSP_ASSERT(false, "MCDataValue::GetNumeric: type != kString");
    return MCMV::Missing();
}

int MCDataValue::GetInteger() const {
    // Only an int is accepted; a double is not narrowed, so a stored 2.0 trips the assertion and
    // gives 0.
    if (const auto* i = std::get_if<int>(&fValue)) {
        return *i;
    }
    MCSP_ASSERT(false, "MCDataValue::GetInteger: type == kInteger");
    return 0;
}

const std::string& MCDataValue::GetString() const {
    // The reference points into this value, so it is valid only while the value lives unchanged.
    // On a non-text value the assertion fires and a function-local static empty string is returned
    // instead.
    if (const auto* s = std::get_if<std::string>(&fValue)) {
        return *s;
    }
    MCSP_ASSERT(false, "MCDataValue::GetString: type == kString");
    static const std::string kEmpty;
    return kEmpty;
}

double MCDataValue::GetAsNumeric() const {
    // Unlike GetNumeric this accepts text: a text that ParseDouble reads gives its number, e.g.
    // "2.5" gives 2.5, and any other text gives the missing value. Numbers go through GetNumeric.
    if (const auto* s = std::get_if<std::string>(&fValue)) {
        double value = MCMV::Missing();
        return MCCommon_800::ParseDouble(*s, value) ? value : MCMV::Missing();
    }
    return GetNumeric();
}

std::string MCDataValue::GetAsString() const {
    // A double uses FormatDefault's default stream form and an int std::to_string, e.g. 7 gives
    // "7". The last line relies on text being the only type left once both numeric types are ruled
    // out.
    if (const auto* d = std::get_if<double>(&fValue)) {
        return MCCommon_800::FormatDefault(*d);
    }
    if (const auto* i = std::get_if<int>(&fValue)) {
        return std::to_string(*i);
    }
    return *std::get_if<std::string>(&fValue);
}

// ---------------------------------------------------------------------------------------------
// DistInfoElem

void DistInfoElem::SetDistType(DistType t) {
    // Keeps the type and its name in step. SetDistName works the other way round, so whichever
    // setter ran last decides both fields.
    fDistType = t;
    fDistName = DistType2String(t);
}

void DistInfoElem::SetDistName(const std::string& name) {
    // The name is stored as given while the type is derived from it, and CHKParam's name check
    // depends on that derived type.
    fDistName = name;
    fDistType = String2DistType(name);
}

// Parameter checks. A name is legal when it is one of the parameter names of the element's
// type. Text values are never checked, but their name must be legal. Numeric values with an
// illegal name are stored unchecked (the plan reader keeps what it cannot place); with a legal
// name they are checked against the parameter's domain:
//
//   scalar form                                list form (every value)
//   shape*, scale, a, b, c, n, stddev, thresh:  shape*, scale, a, b, c, n, stddev: > 0
//     no check                                  thresh: >= 1
//   mean of Poisson: > 0                        mean of Poisson: > 0
//   prob of NegBin: (0, 1]                      prob (any type), NegBin's type: (0, 1]
//   prob (other types), probs: [0, 1]           probs (not Empirical): [0, 1]
//   anything else: no check                     anything else: no check
//
// The comparisons are written so that a NaN fails every bounded check.

bool DistInfoElem::CHKParam(const std::string& name) const {
    // An unknown type has no parameter names, so every name is illegal for it. The empty name is
    // refused before any lookup.
    if (name.empty() || fDistType == kDistUnknown) {
        return false;
    }
    std::vector<std::string> legal;
    // The legal names are fetched afresh on each call and searched linearly.
    GetDistributionParameterNames(fDistType, legal);
    return std::find(legal.begin(), legal.end(), name) != legal.end();
}

bool DistInfoElem::CHKParam(const std::string& name, double value) const {
    if (!CHKParam(name)) {
        return true;
    }
    // These names return before any bound test, so a scalar shape of -1 is accepted here while the
    // list form refuses it.
    if (IsPositiveParameter(name) || name == "thresh") {
        return true;
    }
    // Only Poisson's mean is bounded. The mean of any other type falls through to the final true,
    // e.g. a Normal mean of -5.
    if (name == "mean" && fDistType == kDistPoisson) {
        return value > 0.0;
    }
    // For the Negative binomial 0 is refused and 1 accepted. Other types reach the closed test
    // below, where 0 passes too.
    if (name == "prob" && fDistType == kDistNegbinomial) {
        return value > 0.0 && value <= 1.0;
    }
    if (name == "prob" || name == "probs") {
        return value >= 0.0 && value <= 1.0;
    }
    return true;
}

bool DistInfoElem::CHKParam(const std::string& name, const std::vector<double>& values) const {
    if (!CHKParam(name)) {
        return true;
    }
    // Checking stops at the first failing value. An empty list has nothing to check and passes.
    for (const double value : values) {
        bool ok = true;
        if (IsPositiveParameter(name)) {
            ok = value > 0.0;
        } else if (name == "thresh") {
            ok = value >= 1.0;
        } else if (name == "mean" && fDistType == kDistPoisson) {
            ok = value > 0.0;
        } else if (name == "prob" || fDistType == kDistNegbinomial) {
            ok = value > 0.0 && value <= 1.0;
        } else if (name == "probs" && fDistType != kDistEmpirical) {
            ok = value >= 0.0 && value <= 1.0;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// All four overloads append in step: one name, its values added to the flat fvParamValues and one
// count. Parameter k's values therefore start at the sum of the earlier counts (see
// GetParameterPos). A refused value leaves all three vectors unchanged.
bool DistInfoElem::AddParameter(const std::string& name, double value) {
    if (!CHKParam(name, value)) {
        return false;
    }
    fvParamNames.push_back(name);
    fvParamValues.emplace_back(value);
    fvValueCounts.push_back(1);
    return true;
}

// Text values need only a legal name; no domain check applies to them.
bool DistInfoElem::AddParameter(const std::string& name, const std::string& value) {
    if (!CHKParam(name)) {
        return false;
    }
    fvParamNames.push_back(name);
    fvParamValues.emplace_back(value);
    fvValueCounts.push_back(1);
    return true;
}

// An empty list is accepted and stores the name with a count of 0, for which GetFirstValue gives
// the missing value.
bool DistInfoElem::AddParameter(const std::string& name, const std::vector<double>& values) {
    if (!CHKParam(name, values)) {
        return false;
    }
    fvParamNames.push_back(name);
    for (const double value : values) {
        fvParamValues.emplace_back(value);
    }
    fvValueCounts.push_back(values.size());
    return true;
}

// Name check only, as for a single text.
bool DistInfoElem::AddParameter(const std::string& name, const std::vector<std::string>& values) {
    if (!CHKParam(name)) {
        return false;
    }
    fvParamNames.push_back(name);
    for (const std::string& value : values) {
        fvParamValues.emplace_back(value);
    }
    fvValueCounts.push_back(values.size());
    return true;
}

std::size_t DistInfoElem::GetParamValueSize() const {
    // The total number of values is divided by the number of names in integer arithmetic. For
    // example, 2 names with 6 values give 3, and 2 names with 1 and 4 values give 2. The result
    // equals each parameter's count only when all counts are equal; the indexed overload gives the
    // exact count.
    return fvParamNames.empty() ? 0 : fvParamValues.size() / fvParamNames.size();
}

std::size_t DistInfoElem::GetParamValueSize(std::size_t i) const {
    // An index past the last parameter gives 0 rather than failing.
    return i < fvValueCounts.size() ? static_cast<std::size_t>(fvValueCounts[i]) : 0;
}

std::size_t DistInfoElem::GetParameterPos(std::size_t i) const {
    // An out-of-range index gives 0, the same as the first parameter's position, so callers must
    // check the index themselves.
    if (i >= fvValueCounts.size()) {
        return 0;
    }
    std::size_t pos = 0;
    // Sums the counts before `i`: counts 1, 3, 2 give position 4 for i = 2. The cost is linear in
    // i.
    for (std::size_t k = 0; k < i; ++k) {
        pos += static_cast<std::size_t>(fvValueCounts[k]);
    }
    return pos;
}

MCDataValue DistInfoElem::GetFirstValue(std::size_t i) const {
    const std::size_t pos = GetParameterPos(i);
    // Needs an index in range, a non-zero count and a start inside the value vector. Otherwise a
    // missing numeric value is returned for the parameter.
    if (i < fvValueCounts.size() && fvValueCounts[i] > 0 && pos < fvParamValues.size()) {
        return fvParamValues[pos];
    }
    return MCDataValue(MCMV::Missing());
}

void DistInfoElem::GetParameterNameValue(std::size_t i, std::string& name, double& value) const {
    // An out-of-range index leaves both outputs as the caller passed them.
    if (i >= fvParamNames.size()) {
        return;
    }
    name = fvParamNames[i];
    value = GetFirstValue(i).GetAsNumeric();
}

void DistInfoElem::GetParameterNameValue(std::size_t i, std::string& name,
                                         std::string& value) const {
    if (i >= fvParamNames.size()) {
        return;
    }
    name = fvParamNames[i];
    // A parameter with no values gives an empty text rather than the text form of the missing
    // value.
    value = GetParamValueSize(i) > 0 ? GetFirstValue(i).GetAsString() : std::string();
}

void DistInfoElem::GetParameterNameValue(std::size_t i, std::string& name,
                                         std::vector<MCDataValue>& values) const {
    // The list is cleared first, so an out-of-range index returns an empty list while `name` keeps
    // its old content.
    values.clear();
    if (i >= fvParamNames.size()) {
        return;
    }
    name = fvParamNames[i];
    const std::size_t pos = GetParameterPos(i);
    // The end is clamped to the stored values, so counts that overrun the flat vector give a
    // shorter list.
    const std::size_t end = std::min(pos + GetParamValueSize(i), fvParamValues.size());
    values.assign(fvParamValues.begin() + static_cast<std::ptrdiff_t>(pos),
                  fvParamValues.begin() + static_cast<std::ptrdiff_t>(end));
}

void DistInfoElem::GetParameterNameValue(std::size_t i, std::string& name,
                                         std::vector<double>& values) const {
    std::vector<MCDataValue> raw;
    // Both converting overloads go through the MCDataValue list and share its range handling.
    // GetAsNumeric turns unreadable text into the missing value, and GetAsString renders numbers
    // in default form.
    GetParameterNameValue(i, name, raw);
    values.clear();
    for (const MCDataValue& v : raw) {
        values.push_back(v.GetAsNumeric());
    }
}

void DistInfoElem::GetParameterNameValue(std::size_t i, std::string& name,
                                         std::vector<std::string>& values) const {
    std::vector<MCDataValue> raw;
    GetParameterNameValue(i, name, raw);
    values.clear();
    for (const MCDataValue& v : raw) {
        values.push_back(v.GetAsString());
    }
}

void DistInfoElem::GetParameterNameValues(std::vector<std::string>& names,
                                          std::vector<double>& values) const {
    // Gives one value per name, the first of each parameter. List parameters are cut to their
    // first entry, and a parameter without values gives the missing value.
    names = fvParamNames;
    values.clear();
    for (std::size_t i = 0; i < fvParamNames.size(); ++i) {
        values.push_back(GetFirstValue(i).GetAsNumeric());
    }
}

void DistInfoElem::GetParameterNameValues(std::vector<std::string>& names,
                                          std::vector<MCDataValue>& values) const {
    names = fvParamNames;
    values.clear();
    for (std::size_t i = 0; i < fvParamNames.size(); ++i) {
        // As above, but each value keeps its own type.
        values.push_back(GetFirstValue(i));
    }
}

// The label pairs each name with a value in the default stream form. List distributions show
// one entry per category or interval; when the element breaks its own shape (which its
// builders never do) the assertion reports it and only the complete entries are shown.
std::string DistInfoElem::GetLabel() const {
    const std::size_t nElem = fvParamNames.size();
    std::vector<std::string> entries;
    std::string name;

    if (fDistType == kDistCategorical) {
        // Expects categories then probabilities, each a list with one value per category. Entries
        // read cat=prob, e.g. "A=0.3 B=0.7". A parameter index past the count yields an empty
        // list, so a missing parameter gives no entries.
        MCSP_ASSERT(nElem == 2, "nElem == 2");
        std::vector<std::string> cats;
        std::vector<std::string> probs;
        GetParameterNameValue(0, name, cats);
        GetParameterNameValue(1, name, probs);
        MCSP_ASSERT(cats.size() == probs.size(), "cats.size() == probs.size()");
        // Pairs only as many entries as the shorter list holds.
        for (std::size_t k = 0; k < std::min(cats.size(), probs.size()); ++k) {
            entries.push_back(cats[k] + "=" + probs[k]);
        }
        return JoinEntries(entries);
    }

    if (fDistType == kDistUserRanges) {
        // Expects min, max and probs, each a list with one value per interval. An entry reads
        // min-max=prob, e.g. "0-10=0.25".
        MCSP_ASSERT(nElem == 3, "nElem == 3");
        std::vector<std::string> mins;
        std::vector<std::string> maxs;
        std::vector<std::string> probs;
        GetParameterNameValue(0, name, mins);
        GetParameterNameValue(1, name, maxs);
        GetParameterNameValue(2, name, probs);
        MCSP_ASSERT(mins.size() == maxs.size() && maxs.size() == probs.size(),
                    "mins.size() == maxs.size() && maxs.size() == probs.size()");
        const std::size_t n = std::min({mins.size(), maxs.size(), probs.size()});
        for (std::size_t k = 0; k < n; ++k) {
            entries.push_back(mins[k] + "-" + maxs[k] + "=" + probs[k]);
        }
        return JoinEntries(entries);
    }

    if (fDistType == kDistEmpirical) {
        MCSP_ASSERT(nElem == 4, "nElem == 4");
        // Only the first two parameters (min and max) appear, e.g. "min=0 max=100". The standard
        // deviation and the bin proportions are left out of the label.
        for (std::size_t i = 0; i < std::min<std::size_t>(nElem, 2); ++i) {
            entries.push_back(fvParamNames[i] + "=" + GetFirstValue(i).GetAsString());
        }
        return JoinEntries(entries);
    }

    if (fDistType == kDistNegbinomial) {
        MCSP_ASSERT(nElem == 3, "nElem == 3");
        for (std::size_t i = 0; i < std::min<std::size_t>(nElem, 2); ++i) {
            // The stored name "thresh" is shown as "threshold".
            const std::string shown = fvParamNames[i] == "thresh" ? "threshold" : fvParamNames[i];
            entries.push_back(shown + "=" + GetFirstValue(i).GetAsString());
        }
        // The third parameter is the type: 1.0 gives the Trials suffix, while any other value or
        // no third parameter gives Failures. The suffix follows without a space, e.g. "threshold=5
        // prob=0.4(Trials)".
        const bool trials = nElem > 2 && GetFirstValue(2).GetAsNumeric() == 1.0;
        return JoinEntries(entries) + (trials ? "(Trials)" : "(Failures)");
    }

    // Every other type lists each parameter with its first value only.
    for (std::size_t i = 0; i < nElem; ++i) {
        entries.push_back(fvParamNames[i] + "=" + GetFirstValue(i).GetAsString());
    }
    return JoinEntries(entries);
}

void DistInfoElem::Display() const {
    using namespace MCDisplay_800;
    DisplayFrame frame("Start of display DistInfoElem object",
                       "End of display DistInfoElem object");
    DisplayS("The distribution name:", fDistName);
    for (std::size_t i = 0; i < fvParamNames.size(); ++i) {
        std::string name;
        std::vector<MCDataValue> values;
        GetParameterNameValue(i, name, values);
        DisplayS("parameter:", name);
        // An empty value list counts as numeric here and is shown through DisplayDV as an empty
        // list.
        const bool allNumeric = std::all_of(values.begin(), values.end(), [](const MCDataValue& v) {
            return v.GetType() != MCDataValue::kString;
        });
        // A single value is shown by its own type; GetNumeric covers both int and double.
        if (values.size() == 1) {
            if (allNumeric) {
                DisplayD("value:", values[0].GetNumeric());
            } else {
                DisplayS("value:", values[0].GetString());
            }
        } else if (allNumeric) {
            std::vector<double> numbers;
            // Re-reads the parameter in converted form rather than converting `values` in place.
            GetParameterNameValue(i, name, numbers);
            DisplayDV("value:", numbers);
        } else {
            std::vector<std::string> texts;
            GetParameterNameValue(i, name, texts);
            DisplaySV("value:", texts);
        }
    }
}

} // namespace MCMCSP_800
