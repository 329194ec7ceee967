// Element and attribute look-ups of the plan reader, the storage words, value labels and
// associated targets.
#include "simulation_common/mcplanxmlreading.h"

#include "mccommon/mcmv.h"
#include "mcxml/mcxmlutil.h"

#include <cmath>
#include <utility>

namespace MCMCSP_800 {
namespace PlanXMLRead {

using MCCommon_800::MCMV;
using MCXML_800::IMCVariable;

// ---- Elements and attributes -----------------------------------------------------------------

DOMElement* First(const DOMNode* node, const char* name) {
    return MCXML_800::GetFirstChildElmt(node, std::string(name));
}

DOMElement* Next(const DOMNode* element, const char* name) {
    return MCXML_800::GetNextSiblingElmt(element, std::string(name));
}

DOMElement* FirstAny(const DOMNode* node) {
    return MCXML_800::GetFirstChildElmt(node);
}

DOMElement* NextAny(const DOMNode* element) {
    return MCXML_800::GetNextSiblingElmt(element);
}

std::size_t CountChildren(const DOMNode* node, const char* name) {
    std::size_t n = 0;
    for (DOMElement* e = First(node, name); e != nullptr; e = Next(e, name)) {
        ++n;
    }
    return n;
}

//! The element's name without prefix when the document was parsed with namespaces.
std::string ElementName(const DOMElement* element) {
    const XMLCh* local = element->getLocalName();
    return MCXML_800::ToUTF8(local != nullptr ? local : element->getNodeName());
}

//! The text of attribute `name` into `out`; false, with `out` untouched, when absent.
bool Text(const DOMElement* element, const char* name, std::string& out) {
    return MCXML_800::GetAttribute(element, std::string(name), out);
}

//! The text of attribute `name`, "" when absent.
std::string TextOr(const DOMElement* element, const char* name) {
    std::string text;
    static_cast<void>(Text(element, name, text));
    return text;
}

//! A required text that must not be empty.
bool RequiredName(const DOMElement* element, const char* name, std::string& out) {
    return Text(element, name, out) && !out.empty();
}

//! A "yes" or "no" attribute when present; any other text is an error.
bool ReadYesNo(const DOMElement* element, const char* name, bool& out) {
    std::string text;
    if (!Text(element, name, text)) {
        return true;
    }
    if (text != "yes" && text != "no") {
        return false;
    }
    out = text == "yes";
    return true;
}

bool ReadInt(const DOMElement* element, const char* name, int& out) {
    return MCXML_800::GetIntAttribute(element, std::string(name), 0, out) ==
           MCXML_800::kAttributeRead;
}

// A number with a finite value, or the missing value where the document form allows it
// ("number or ."). Infinities are never a plan value here: probabilities, correlations,
// thresholds and confidence levels must be finite.
bool ReadNumber(const DOMElement* element, const char* name, double& out, MissingValue missing) {
    double value = 0.0;
    if (MCXML_800::GetDoubleAttribute(element, std::string(name), value) !=
        MCXML_800::kAttributeRead) {
        return false;
    }
    if (std::isinf(value) || (MCMV::IsMissing(value) && missing == MissingValue::kRefused)) {
        return false;
    }
    out = value;
    return true;
}

//! A bound (field minimum and maximum, target filter): an infinity is a bound too, the
//! missing value is none.
bool ReadBound(const DOMElement* element, const char* name, double& out) {
    double value = 0.0;
    if (MCXML_800::GetDoubleAttribute(element, std::string(name), value) !=
            MCXML_800::kAttributeRead ||
        MCMV::IsMissing(value)) {
        return false;
    }
    out = value;
    return true;
}

//! A value written as it is stored (fixed values, labelled values): any double, missing and
//! infinities included.
bool ReadAnyNumber(const DOMElement* element, const char* name, double& out) {
    return MCXML_800::GetDoubleAttribute(element, std::string(name), out) ==
           MCXML_800::kAttributeRead;
}

// ---- Words ----------------------------------------------------------------------------------

// The host's storage words: 1 integer, 2 numeric ("double"), 3 string, 4 date, 5 time,
// 6 timestamp; any other word is no storage.
IMCVariable::VariableStorage StorageFromWord(const std::string& word) {
    static const std::pair<const char*, IMCVariable::VariableStorage> kWords[] = {
        {"string", IMCVariable::kStringStorage},   {"double", IMCVariable::kNumericStorage},
        {"integer", IMCVariable::kIntegerStorage}, {"date", IMCVariable::kDateStorage},
        {"time", IMCVariable::kTimeStorage},       {"timestamp", IMCVariable::kTimestampStorage},
    };
    for (const auto& entry : kWords) {
        if (word == entry.first) {
            return entry.second;
        }
    }
    return IMCVariable::kNoStorage;
}

// ---- Value labels ---------------------------------------------------------------------------

//! Reads `ValueLabels` of a simulated (`simulated`) or fixed field into `input`, whose value
//! storage is already known. An absent text counts as "" in a simulated field and is skipped
//! in a fixed one; lists of unequal length are then dropped by SetValueLabels.
bool ReadValueLabels(const DOMElement* field, MCValueLabels& input, bool isString, bool simulated) {
    const DOMElement* valueLabels = First(field, "ValueLabels");
    if (valueLabels == nullptr) {
        return true;
    }
    std::vector<std::string> texts;
    std::vector<double> numbers;
    std::vector<std::string> labels;
    for (DOMElement* label = First(valueLabels, "ValueLabel"); label != nullptr;
         label = Next(label, "ValueLabel")) {
        std::string text;
        if (isString) {
            if (Text(label, "value", text) || simulated) {
                texts.push_back(text);
            }
        } else {
            double value = 0.0;
            if (!ReadAnyNumber(label, "value", value)) {
                return false;
            }
            numbers.push_back(value);
        }
        text.clear();
        if (Text(label, "displayValue", text) || simulated) {
            labels.push_back(text);
        }
    }
    if (isString && !texts.empty()) {
        input.SetValueLabels(texts, labels);
    } else if (!isString && !numbers.empty()) {
        input.SetValueLabels(numbers, labels);
    }
    return true;
}

//! The names of the `AssociatedTarget` children; false when one has no name.
bool ReadAssociatedTargets(const DOMElement* field, std::vector<std::string>& names) {
    for (DOMElement* target = First(field, "AssociatedTarget"); target != nullptr;
         target = Next(target, "AssociatedTarget")) {
        std::string name;
        if (!RequiredName(target, "name", name)) {
            return false;
        }
        names.push_back(name);
    }
    return true;
}

} // namespace PlanXMLRead
} // namespace MCMCSP_800
