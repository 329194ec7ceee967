// The HTML report of `mcsim simulate --report FILE`, written from the results document of
// --json (cli/reportjson.h), so that its tables show the document's numbers, and from the
// component's scatter plots (report/simcharts.h). Per target: the histogram and the S-curve
// with the chosen percentiles and their intervals marked, the statistics table, the tornado
// chart (both changes per input, largest swing first), the first-order indices and the
// contributions to variance as bars, category shares for categorical targets, and the scatter
// plots; then the input correlations, the plan's beside the simulated ones, the contingency
// table, the run's facts and its warnings. Sensitivity iterations beyond the first start closed.
#pragma once

#include "cli/report.h"
#include "report/htmlpage.h"
#include "report/simcharts.h"

#include <string>

namespace MCHost {

//! The results document a report is written from: the --json document of `report`
//! (cli/reportjson.h), with the input-correlation pairs of an iteration over more than
//! kMaxHeatMap inputs cut to the kStrongPairs with the largest correlation in the plan (the
//! report lists no more, and a thousand inputs have half a million pairs); such an iteration
//! tells its counts in `correlated_inputs` and `correlated_pairs`. `report` is left as it was
//! (its iterations are lent out meanwhile, so that half a million pairs are never copied).
ReportJson SimulationReportDocument(SimulationReport& report);

//! The report page of the simulation results `doc` with the scatter plots of `charts`,
//! time-stamped `stamp`.
std::string SimulationReportHtml(const ReportJson& doc, const SimulationCharts& charts,
                                 const std::string& stamp);

// The parts of the page, in simreport.cpp and simtargets.cpp.

//! The section of continuous target `target` of iteration `iteration`, with its `plots`.
void WriteContinuousTarget(HtmlPage& page, const ReportJson& target, const ReportJson& doc,
                           const std::vector<const ScatterPlot*>& plots, const std::string& id);
//! The section of categorical target `target`, with its `plots`.
void WriteCategoricalTarget(HtmlPage& page, const ReportJson& target,
                            const std::vector<const ScatterPlot*>& plots, const std::string& id);

} // namespace MCHost
