// Fuzz target: the plan file reader on arbitrary document text.
//
// The bytes are read as a plan twice: by a handler without variables (read only) and by one
// with the variables of the bundled example data (read, then completed and validated against
// them). Whenever a read succeeds, the plan that GetSPCSettings returns is written again with
// WritePlanFile, and written text is read once more. Nothing may crash, leak an exception,
// touch memory it does not own or run into undefined behaviour; whether each step succeeds
// is the document's business.
//
// The correlation cells of a text are read by a streaming parser; the same document read
// wholly through the DOM must give the same correlation variables and triangle. The host's
// plan checks run on every plan read and may only answer with their HostError.
#include "common/hosterror.h"
#include "data/datadictionary.h"
#include "data/inputlimits.h"
#include "data/planchecks.h"
#include "fuzzcheck.h"
#include "mccommon/variables.h"
#include "mcxml/mcxmlreadwrite.h"
#include "simulation_common/mcplanxmlhandler.h"
#include "simulation_common/spcsettings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using mcfuzz::Require;
using MCMCSP_800::MCPlanXMLHandler;
using MCMCSP_800::SPCSettings;

//! The fields of examples/data/sales.csv (but its free-text store) as the host's data
//! dictionary reads them, plus the fixed input of the example plan.
MCXML_800::MCVarList ExampleVariables() {
    MCHost::DataOptions options;
    options.fvFields = {"region", "channel", "unit_price",  "unit_cost",
                        "volume", "returns", "satisfaction"};
    MCXML_800::MCVarList vars =
        MCHost::DataDictionary::Build(MCSIM_EXAMPLE_DATA, options).GetVarList();
    vars.Add(std::make_unique<MCXML_800::MCScaleVar>("discount"));
    return vars;
}

//! Reads `text`; when it reads, writes the plan and reads the written text back.
void ReadWriteRead(MCPlanXMLHandler& handler, const std::string& text) {
    SPCSettings plan;
    SPCSettings* target = &plan;
    if (!handler.ParsePlanFile(text, target)) {
        return;
    }
    const SPCSettings* read = handler.GetSPCSettings();
    Require(read == &plan, "a read handed back another plan than the caller's");
    std::string written;
    if (!handler.WritePlanFile(written, read)) {
        return;
    }
    SPCSettings again;
    SPCSettings* againTarget = &again;
    MCPlanXMLHandler reader;
    static_cast<void>(reader.ParsePlanFile(written, againTarget));
}

//! Equal triangles, a missing value equal to a missing value.
bool SameTriangle(const std::vector<std::vector<double>>& a,
                  const std::vector<std::vector<double>>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& r, const auto& s) {
        return std::equal(r.begin(), r.end(), s.begin(), s.end(), mcfuzz::Same);
    });
}

//! Reads `text` as the host does (cells streamed, the rest as a DOM, the host's checks
//! around the reader) and, wholly through the DOM, compares the correlations.
void ReadAsHost(const std::string& text) {
    MCMCSP_800::MCPlanCorrCells cells;
    std::string rest;
    MCXML_800::MCXMLReadWrite xml;
    if (!cells.Read(text, rest) || !xml.ParseToDOM(rest)) {
        return;
    }
    SPCSettings streamed;
    SPCSettings* streamedTarget = &streamed;
    MCPlanXMLHandler handler;
    handler.SetCorrCells(&cells);
    try {
        MCHost::CheckXmlAttributeCounts(text, "fuzz.xml");
        const MCHost::PlanSource source("fuzz.xml", text);
        static_cast<void>(MCHost::CheckPlanDocument(xml.GetDocument(), source));
        if (handler.ParsePlanFile(xml.GetDocument(), streamedTarget)) {
            MCHost::CheckPlanValues(streamed, source);
        }
    } catch (const MCHost::HostError&) {
        // The checks' answer to a plan they refuse.
    }
    MCXML_800::MCXMLReadWrite whole;
    SPCSettings direct;
    SPCSettings* directTarget = &direct;
    SPCSettings again;
    SPCSettings* againTarget = &again;
    MCPlanXMLHandler domOnly;
    MCPlanXMLHandler streamOnly;
    Require(!whole.ParseToDOM(text) || !domOnly.ParsePlanFile(whole.GetDocument(), directTarget) ||
                !streamOnly.ParsePlanFile(text, againTarget) ||
                (direct.GetCorrVarList() == again.GetCorrVarList() &&
                 SameTriangle(direct.GetCorrMatrix(), again.GetCorrMatrix())),
            "the streamed correlations differ from the DOM's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MCXML_800::MCVarList vars = ExampleVariables();
    const std::string text(reinterpret_cast<const char*>(data), size);
    MCPlanXMLHandler plain;
    ReadWriteRead(plain, text);
    MCPlanXMLHandler checked(vars, "fuzz", false);
    ReadWriteRead(checked, text);
    ReadAsHost(text);
    return 0;
}
