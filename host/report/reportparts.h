// What the fit and the simulation reports share: the limits that keep a report of a wide plan
// readable and small, and the correlations of the inputs (a heat map up to 60 of them, a table
// of the strongest pairs beyond).
#pragma once

#include "report/htmlpage.h"

#include <cstddef>
#include <string>
#include <vector>

namespace MCHost {

//! Up to this many sections (fields, targets) a report shows them open; beyond, closed.
inline constexpr std::size_t kOpenSections = 50;
//! Most inputs a correlation heat map shows; beyond, a table of the strongest pairs.
inline constexpr std::size_t kMaxHeatMap = 60;
//! Pairs that table lists.
inline constexpr std::size_t kStrongPairs = 30;

//! `object[key]`, or a null value when `object` is no object or lacks the key: a report reads
//! documents in which a run may have left keys out.
const ReportJson& At(const ReportJson& object, const char* key);
//! The text of a string value; "" for any other value.
std::string Str(const ReportJson& value);

//! The correlation of two inputs: the plan's (or the data's) and, in a simulation, the one the
//! simulated cases show (NaN where none).
struct CorrelationPair {
    std::string fFirst;         //!< input
    std::string fSecond;        //!< input
    double fPlan;               //!< the plan's, or the fitted data's
    double fSimulated;          //!< the simulated cases', NaN in a fit
    bool fbUnreachable = false; //!< the plan's lies beyond what the two distributions allow
};

//! The correlations of `names` given by `pairs`: a heat map (two side by side, plan and
//! simulated, when `simulated`) when there are at most kMaxHeatMap names, and a table of the
//! kStrongPairs strongest pairs when there are more, or when `simulated`. `nInputs` and
//! `nPairs`, when not 0, are the counts before `pairs` was cut to its strongest.
void WriteCorrelations(HtmlPage& page, const std::vector<std::string>& names,
                       const std::vector<CorrelationPair>& pairs, bool simulated,
                       const std::string& what, std::size_t nInputs = 0, std::size_t nPairs = 0);

} // namespace MCHost
