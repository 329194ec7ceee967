// Reading a plan document: element and attribute look-ups that check every number, the storage
// words, value labels and associated targets, shared by the sections' readers
// (mcplanxmlreader.cpp) and the distributions' reader (mcplanxmldistreader.cpp).
#pragma once

#include "simulation_common/simulatespecs.h"

#include <xercesc/dom/DOMElement.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace MCMCSP_800 {
namespace PlanXMLRead {

using xercesc::DOMElement;
using xercesc::DOMNode;

DOMElement* First(const DOMNode* node, const char* name);
DOMElement* Next(const DOMNode* element, const char* name);
DOMElement* FirstAny(const DOMNode* node);
DOMElement* NextAny(const DOMNode* element);
std::size_t CountChildren(const DOMNode* node, const char* name);
//! The element's name without prefix when the document was parsed with namespaces.
std::string ElementName(const DOMElement* element);

//! The text of attribute `name` into `out`; false, with `out` untouched, when absent.
bool Text(const DOMElement* element, const char* name, std::string& out);
//! The text of attribute `name`, "" when absent.
std::string TextOr(const DOMElement* element, const char* name);
//! A required text that must not be empty.
bool RequiredName(const DOMElement* element, const char* name, std::string& out);
//! A "yes" or "no" attribute when present; any other text is an error.
bool ReadYesNo(const DOMElement* element, const char* name, bool& out);
bool ReadInt(const DOMElement* element, const char* name, int& out);

//! Whether a number read from the document may be the missing value ("." or "NaN").
enum class MissingValue { kAllowed, kRefused };

//! A finite number, or the missing value where `missing` allows it.
bool ReadNumber(const DOMElement* element, const char* name, double& out, MissingValue missing);
//! A bound: an infinity is a bound too, the missing value is none.
bool ReadBound(const DOMElement* element, const char* name, double& out);
//! Any double, missing and infinities included.
bool ReadAnyNumber(const DOMElement* element, const char* name, double& out);

//! The storage of a host's storage word; no storage for any other word.
MCXML_800::IMCVariable::VariableStorage StorageFromWord(const std::string& word);

//! Reads `ValueLabels` of a simulated (`simulated`) or fixed field into `input`.
bool ReadValueLabels(const DOMElement* field, MCValueLabels& input, bool isString, bool simulated);
//! The names of the `AssociatedTarget` children; false when one has no name.
bool ReadAssociatedTargets(const DOMElement* field, std::vector<std::string>& names);

//! The distribution of a simulated field into `input`: `distElement` is its first child,
//! named by the distribution. `ok` carries the field's ok mark in and out.
bool ReadDistribution(const DOMElement* distElement, SimInputSpecs& input, bool& ok);

} // namespace PlanXMLRead
} // namespace MCMCSP_800
