// The HTML report of `mcsim fit --report FILE`, written from the results document of --json
// (cli/fitjson.h), so that its tables show the document's numbers. Per field: the histogram
// (a bar chart for count and categorical fields) with the densities of the best three
// candidates over it, the Q-Q plot of the best fit and the ranking table (statistics, p-values
// or their bounds, log-likelihood, AIC, BIC, parameters with standard errors, why candidates
// were dropped); then the correlations as a heat map (a table of the strongest pairs beyond 60
// fields), the contingency table and the warnings. Beyond 50 fields the per-field sections
// start closed.
#pragma once

#include "report/htmlpage.h"

#include <string>

namespace MCHost {

//! The report page of the fit results `doc`, time-stamped `stamp`.
std::string FitReportHtml(const ReportJson& doc, const std::string& stamp);

} // namespace MCHost
