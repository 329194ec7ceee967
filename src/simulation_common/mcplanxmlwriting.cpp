// The element and attribute setters of the plan and fitting statistics writers, and the
// correlation cells written as text.
#include "simulation_common/mcplanxmlwriting.h"

#include "mccommon/markuptext.h"
#include "mccommon/mcmv.h"
#include "mccommon/numtext.h"
#include "mcxml/mcxmldocument.h"

namespace MCMCSP_800 {
namespace PlanXMLWrite {

using MCCommon_800::MCMV;
using xercesc::DOMElement;

namespace {

//! `text` as an attribute value in the serialised document: the markup characters and the
//! blanks that attribute-value normalisation would turn into spaces as references.
std::string AttributeValueText(const std::string& text) {
    return MCCommon_800::EscapeMarkup(text, MCCommon_800::kEscapeBlanks);
}

} // namespace

//! A new element of `parent`'s document, not yet attached.
DOMElement* NewElement(const DOMElement* parent, const std::string& name) {
    DOMElement* element =
        parent ? MCXML_800::CreateElement(parent->getOwnerDocument(), name) : nullptr;
    if (element == nullptr) {
        throw PlanWriteError("element " + name + " not created");
    }
    return element;
}

void Put(DOMElement* element, const std::string& name, const std::string& text) {
    if (!MCXML_800::SetAttribute(element, name, text)) {
        throw PlanWriteError("attribute " + name + " not set");
    }
}

void Put(DOMElement* element, const std::string& name, const char* text) {
    Put(element, name, std::string(text));
}

//! A number: integral values in plain notation, others in their shortest round-trip form.
void Put(DOMElement* element, const std::string& name, double value) {
    if (!MCXML_800::SetAttribute(element, name, value)) {
        throw PlanWriteError("attribute " + name + " not set");
    }
}

void PutCount(DOMElement* element, const std::string& name, std::size_t count) {
    Put(element, name, static_cast<double>(count));
}

void PutYesNo(DOMElement* element, const std::string& name, bool value) {
    Put(element, name, value ? "yes" : "no");
}

//! Appends `child` to `parent` where the format has no rule for a failed append.
void Append(DOMElement* parent, DOMElement* child) {
    if (!MCXML_800::InsertElement(parent, child)) {
        throw PlanWriteError("element not appended");
    }
}

void CorrCellWriter::SetTriangle(const std::vector<std::string>& names,
                                 const std::vector<std::vector<double>>& rows) {
    fpNames = &names;
    fpRows = &rows;
    fCells = 0;
    for (std::size_t r = 0; r < Rows(); ++r) {
        fCells += std::min(r + 1, rows[r].size());
    }
}

bool CorrCellWriter::Splice(std::string& out) {
    const std::string open = std::string("<?") + kCorrCellsTarget;
    const std::size_t at = out.find(open);
    const std::size_t end = at == std::string::npos ? at : out.find("?>", at);
    if (end == std::string::npos) {
        return false;
    }
    // About 60 bytes a cell for short names, so the text is rarely moved as it grows.
    std::string spliced;
    spliced.reserve(out.size() + 60 * fCells);
    spliced.append(out, 0, at);
    const std::vector<std::vector<double>>& rows = *fpRows;
    for (std::size_t r = 0; r < Rows(); ++r) {
        for (std::size_t c = 0; c <= r && c < rows[r].size(); ++c) {
            AppendCell(spliced, (*fpNames)[r], (*fpNames)[c], rows[r][c]);
        }
    }
    spliced.append(out, end + 2, std::string::npos);
    out.swap(spliced);
    return true;
}

void CorrCellWriter::AppendCell(std::string& text, const std::string& rowVar,
                                const std::string& colVar, double value) {
    text += "<CorrCell colVar=\"";
    text += NameText(colVar);
    text += "\" rowVar=\"";
    text += NameText(rowVar);
    text += "\" value=\"";
    text += MCMV::IsMissing(value) ? std::string(".") : MCCommon_800::FormatRoundTrip(value);
    text += "\"/>";
}

const std::string& CorrCellWriter::NameText(const std::string& name) {
    auto it = fWritten.find(name);
    if (it == fWritten.end()) {
        Put(fpScratch, "name", name);
        const std::string held = MCXML_800::ToUTF8(MCXML_800::GetAttribute(fpScratch, "name"));
        it = fWritten.emplace(name, AttributeValueText(held)).first;
    }
    return it->second;
}

} // namespace PlanXMLWrite
} // namespace MCMCSP_800
