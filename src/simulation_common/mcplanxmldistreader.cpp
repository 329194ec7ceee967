// The distribution of a simulated field in a plan document: Empirical bins, Categorical
// categories and UserRanges intervals with one probability per parameter set, and the
// parameter sets of every other type.
#include "simulation_common/mcplanxmlhandler.h"
#include "simulation_common/mcplanxmlreading.h"

#include "mccommon/mcmv.h"
#include "mcxml/mcxmlutil.h"

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace MCMCSP_800 {
namespace PlanXMLRead {

using namespace MCSPConst;
using MCCommon_800::MCMV;

namespace {

//! Bytes that a Categorical or UserRanges field may expand into: each of its parameter sets
//! holds a copy of all categories or bounds. About 64 MiB; a field of 1000 categories of 20
//! characters can have some 1000 parameter sets.
constexpr std::size_t kMaxExpandedBytes = std::size_t{1} << 26;

//! Bytes counted per stored value, text or number, on top of a text's characters.
constexpr std::size_t kBytesPerValue = sizeof(MCDataValue);

// An xsd:double literal: a normal number gives its value, NaN the missing value; the
// infinities (and literals too large for a double, which the library classes as infinite) are
// refused. A text that is no such literal (also an empty or absent one) makes the library
// throw its NumberFormatException, which ends the read at the entry point.
bool ParseDoubleText(const XMLCh* text, double& out) {
    static const XMLCh kEmpty[] = {0};
    const MCXMLDouble number(text != nullptr ? text : kEmpty);
    switch (number.GetLiteralType()) {
    case xercesc::XMLAbstractDoubleFloat::Normal:
        out = number.GetValue();
        return true;
    case xercesc::XMLAbstractDoubleFloat::NaN:
        out = MCMV::Missing();
        return true;
    default:
        return false;
    }
}

bool AllFinite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

//! Appends a distribution named `name` to `input` and returns it (valid until the next one).
DistInfoElem* AppendDistribution(SimInputSpecs& input, const std::string& name) {
    const int index = input.AddDistribution(name);
    return index < 0 ? nullptr : input.GetDistribution(static_cast<std::size_t>(index));
}

//! Column `k` of `rows`.
std::vector<double> Column(const std::vector<std::vector<double>>& rows, std::size_t k) {
    std::vector<double> column;
    column.reserve(rows.size());
    for (const std::vector<double>& row : rows) {
        column.push_back(row[k]);
    }
    return column;
}

// The probability rows of a Categorical or UserRanges element, one per category or interval,
// each holding one probability per parameter set. Rows must all have the first row's length
// (a shorter one would leave a parameter set without a probability for that category) and
// hold finite numbers. Returns the number of parameter sets through `nSets`.
bool CheckProbabilityRows(const std::vector<std::vector<double>>& rows, std::size_t& nSets) {
    nSets = rows.empty() ? 0 : rows.front().size();
    return std::all_of(rows.begin(), rows.end(), [nSets](const std::vector<double>& row) {
        return row.size() == nSets && AllFinite(row);
    });
}

//! True when `nSets` copies of a parameter set of `bytesPerSet` bytes stay within the cap.
bool ExpansionFits(std::size_t nSets, std::size_t bytesPerSet) {
    return bytesPerSet == 0 || nSets <= kMaxExpandedBytes / bytesPerSet;
}

// Empirical: one distribution with min, max, stddev and the bin proportions of its
// Probability children. The ok mark becomes the result of reading the proportions.
bool ReadEmpirical(const DOMElement* distElement, const std::string& name, SimInputSpecs& input,
                   bool& ok) {
    DistInfoElem* dist = AppendDistribution(input, name);
    double minimum = 0.0;
    double maximum = 0.0;
    if (dist == nullptr || !ReadNumber(distElement, "min", minimum, MissingValue::kAllowed) ||
        !ReadNumber(distElement, "max", maximum, MissingValue::kAllowed)) {
        return false;
    }
    // An absent or unreadable stddev is stored as missing.
    double stddev = MCMV::Missing();
    static_cast<void>(ReadNumber(distElement, "stddev", stddev, MissingValue::kAllowed));
    static_cast<void>(dist->AddParameter("min", minimum));
    static_cast<void>(dist->AddParameter("max", maximum));
    static_cast<void>(dist->AddParameter("stddev", stddev));
    std::vector<double> probs;
    ok = MCPlanXMLHandler::HandleProbabilityEle(distElement, probs);
    static_cast<void>(dist->AddParameter("probs", probs));
    return true;
}

// Categorical: each child is a category with one probability per parameter set; parameter
// set k becomes a distribution with all categories and the k-th probability of each.
bool ReadCategorical(const DOMElement* first, const std::string& name, SimInputSpecs& input,
                     bool ok) {
    std::vector<std::string> cats;
    std::vector<std::vector<double>> rows;
    std::size_t catBytes = 0;
    for (const DOMElement* category = ok ? first : nullptr; category != nullptr;
         category = NextAny(category)) {
        cats.push_back(TextOr(category, "value"));
        catBytes += cats.back().size() + kBytesPerValue;
        std::vector<double> row;
        if (!MCPlanXMLHandler::HandleProbabilityEle(category, row)) {
            return false;
        }
        rows.push_back(std::move(row));
    }
    std::size_t nSets = 0;
    if (!CheckProbabilityRows(rows, nSets) ||
        !ExpansionFits(nSets, catBytes + cats.size() * kBytesPerValue)) {
        return false;
    }
    for (std::size_t k = 0; k < nSets; ++k) {
        DistInfoElem* dist = AppendDistribution(input, name);
        if (dist == nullptr) {
            return false;
        }
        static_cast<void>(dist->AddParameter("cats", cats));
        static_cast<void>(dist->AddParameter("probs", Column(rows, k)));
    }
    return true;
}

// UserRanges: each child is an interval with min, max and one probability per parameter set.
// A bound that is not a finite number or NaN (an infinity) fails the read: the bound lists
// would otherwise differ in length and pair the wrong bounds.
bool ReadUserRanges(const DOMElement* first, const std::string& name, SimInputSpecs& input,
                    bool ok) {
    std::vector<double> mins;
    std::vector<double> maxs;
    std::vector<std::vector<double>> rows;
    for (const DOMElement* interval = ok ? first : nullptr; interval != nullptr;
         interval = NextAny(interval)) {
        double minimum = 0.0;
        double maximum = 0.0;
        if (!ParseDoubleText(MCXML_800::GetAttribute(interval, std::string("min")), minimum) ||
            !ParseDoubleText(MCXML_800::GetAttribute(interval, std::string("max")), maximum)) {
            return false;
        }
        mins.push_back(minimum);
        maxs.push_back(maximum);
        std::vector<double> row;
        if (!MCPlanXMLHandler::HandleProbabilityEle(interval, row)) {
            return false;
        }
        rows.push_back(std::move(row));
    }
    std::size_t nSets = 0;
    if (!CheckProbabilityRows(rows, nSets) ||
        !ExpansionFits(nSets, 3 * mins.size() * kBytesPerValue)) {
        return false;
    }
    for (std::size_t k = 0; k < nSets; ++k) {
        DistInfoElem* dist = AppendDistribution(input, name);
        if (dist == nullptr) {
            return false;
        }
        static_cast<void>(dist->AddParameter("min", mins));
        static_cast<void>(dist->AddParameter("max", maxs));
        static_cast<void>(dist->AddParameter("probs", Column(rows, k)));
    }
    return true;
}

// The attributes of a parameter set in the order of the distribution's parameters (Normal:
// mean, stddev; Triangular: min, max, mode), then any others in DOM order. Xerces-C lists the
// attributes of an element sorted by name, whatever their order in the text, and the
// simulator reads parameters by position: taken in DOM order a Triangular would come back as
// max, min, mode and a Gamma as scale, shape.
std::vector<const DOMNode*> ParameterAttributes(const DOMElement* set, DistType type) {
    std::vector<const DOMNode*> ordered;
    const xercesc::DOMNamedNodeMap* attributes = set->getAttributes();
    const XMLSize_t n = attributes != nullptr ? attributes->getLength() : 0;
    std::vector<std::string> names;
    GetDistributionParameterNames(type, names);
    for (const std::string& name : names) {
        if (const DOMNode* attribute =
                attributes != nullptr ? attributes->getNamedItem(MCXML_800::ToUTF16(name).c_str())
                                      : nullptr) {
            ordered.push_back(attribute);
        }
    }
    for (XMLSize_t i = 0; i < n; ++i) {
        const DOMNode* attribute = attributes->item(i);
        if (std::find(ordered.begin(), ordered.end(), attribute) == ordered.end()) {
            ordered.push_back(attribute);
        }
    }
    return ordered;
}

// Every other type: each child is one parameter set whose attributes are the parameters (see
// ParameterAttributes for their order). The Negative binomial's "thresh" is the threshold,
// any other attribute its probability, and its type comes from the distribution element: 1.0
// (trials) unless `type` is absent or "failures" (2.0).
bool ReadParameterSets(const DOMElement* distElement, const DOMElement* first, DistType type,
                       const std::string& name, SimInputSpecs& input, bool& ok) {
    std::string typeWord = "failures";
    static_cast<void>(Text(distElement, "type", typeWord));
    const double negBinType = typeWord == "failures" ? 2.0 : 1.0;

    for (const DOMElement* set = first; set != nullptr && ok; set = NextAny(set)) {
        DistInfoElem* dist = AppendDistribution(input, name);
        if (dist == nullptr) {
            return false;
        }
        double thresh = 0.0;
        double prob = 0.0;
        for (const DOMNode* attribute : ParameterAttributes(set, type)) {
            const std::string parameter = MCXML_800::ToUTF8(attribute->getNodeName());
            double value = 0.0;
            ok = ParseDoubleText(attribute->getNodeValue(), value);
            if (type == kDistNegbinomial) {
                if (!ok) {
                    break;
                }
                (parameter == "thresh" ? thresh : prob) = value;
            } else {
                static_cast<void>(dist->AddParameter(parameter, value));
                if (!ok) {
                    break;
                }
            }
        }
        if (type == kDistNegbinomial) {
            static_cast<void>(dist->AddParameter("thresh", thresh));
            static_cast<void>(dist->AddParameter("prob", prob));
            static_cast<void>(dist->AddParameter("type", negBinType));
        }
    }
    return true;
}

} // namespace

// The distribution of a simulated field: its first child element, named by the distribution
// (element name or distribution name). `ok` carries the field's ok mark in and out.
bool ReadDistribution(const DOMElement* distElement, SimInputSpecs& input, bool& ok) {
    const std::string name = ElementName(distElement);
    const DistType type = String2DistType(name);
    const DOMElement* first = FirstAny(distElement);
    if (first == nullptr && type != kDistEmpirical) {
        return false;
    }
    switch (type) {
    case kDistEmpirical:
        return ReadEmpirical(distElement, name, input, ok);
    case kDistCategorical:
        return ReadCategorical(first, name, input, ok);
    case kDistUserRanges:
        return ReadUserRanges(first, name, input, ok);
    default:
        return ReadParameterSets(distElement, first, type, name, input, ok);
    }
}

} // namespace PlanXMLRead
} // namespace MCMCSP_800
