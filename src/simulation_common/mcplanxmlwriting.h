// Pieces shared by the plan file writer (mcplanxmlhandler.cpp) and the fitting statistics
// writer (mcplanxmlfitstats.cpp): element and attribute setters that end the write by throwing
// PlanWriteError, and the correlation cells written as the output's own text.
#pragma once

#include "mcxml/mcxmlutil.h"

#include <xercesc/dom/DOMElement.hpp>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace MCMCSP_800 {
namespace PlanXMLWrite {

// Raised inside the writer when an element cannot be made or an attribute cannot be set (a
// text holding a character that XML cannot carry, a parameter name that is not an XML name).
// The document would silently lack the item and could not be read back, so the write fails;
// the entry point turns this into false.
class PlanWriteError : public std::runtime_error {
public:
    explicit PlanWriteError(const std::string& what) : std::runtime_error(what) {}
};

// The correlation cells are not made DOM nodes: a matrix of N variables has N(N+1)/2 cells
// and as nodes they take some twenty times their text. The CorrMatrix element gets a
// processing instruction as a place holder, and the cells' text replaces it in the
// serialised document (CorrCellWriter::Splice).
constexpr char kCorrCellsTarget[] = "mcsim-corr-cells";

//! A new element of `parent`'s document, not yet attached.
xercesc::DOMElement* NewElement(const xercesc::DOMElement* parent, const std::string& name);

void Put(xercesc::DOMElement* element, const std::string& name, const std::string& text);
void Put(xercesc::DOMElement* element, const std::string& name, const char* text);
//! A number: integral values in plain notation, others in their shortest round-trip form.
void Put(xercesc::DOMElement* element, const std::string& name, double value);
void PutCount(xercesc::DOMElement* element, const std::string& name, std::size_t count);
void PutYesNo(xercesc::DOMElement* element, const std::string& name, bool value);

//! Appends `child` to `parent` where the format has no rule for a failed append.
void Append(xercesc::DOMElement* parent, xercesc::DOMElement* child);

// The CorrCell elements' text, written into the serialised document in place of the place
// holder, so that the cells exist once, as the output's own text. Attributes come in the order
// the serialiser writes them. Each name goes once through the DOM (on a scratch element), so
// that a name XML cannot carry fails the write as it would as an attribute, and is written as
// the DOM holds it.
class CorrCellWriter {
public:
    explicit CorrCellWriter(xercesc::DOMElement* scratch) : fpScratch(scratch) {}

    //! The cells of the triangle `rows` over `names` (GetCorrMatrixCellCollection's order);
    //! both must outlive the writer.
    void SetTriangle(const std::vector<std::string>& names,
                     const std::vector<std::vector<double>>& rows);
    std::size_t GetCellCount() const { return fCells; }

    //! Replaces the place holder in the serialised `out` by the cells; false without one.
    bool Splice(std::string& out);

private:
    std::size_t Rows() const {
        return fpRows == nullptr ? 0 : std::min(fpRows->size(), fpNames->size());
    }
    void AppendCell(std::string& text, const std::string& rowVar, const std::string& colVar,
                    double value);
    const std::string& NameText(const std::string& name);

    xercesc::DOMElement* fpScratch;                           //!< takes each name once
    const std::vector<std::string>* fpNames = nullptr;        //!< the variables
    const std::vector<std::vector<double>>* fpRows = nullptr; //!< the triangle
    std::size_t fCells = 0;                                   //!< cells of the triangle
    std::unordered_map<std::string, std::string> fWritten;    //!< name -> its attribute text
};

} // namespace PlanXMLWrite
} // namespace MCMCSP_800
