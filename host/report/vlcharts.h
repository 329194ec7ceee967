// The report charts as Vega-Lite JSON. Each function takes plain numbers (a missing one is
// NaN) and returns a whole chart: title, axis titles, a width that
// follows the page (readable at 1280 px and on a phone), and its data inline. Long series are
// written as columns that a `flatten` transform turns into rows, which keeps the page small,
// and numbers are rounded to the digits a chart can show.
#pragma once

#include "report/htmlpage.h"

#include <cstddef>
#include <string>
#include <vector>

namespace MCHost {

//! Most bars a bar chart draws; the rest are summed into one "other" bar.
inline constexpr std::size_t kMaxBars = 30;

//! A named curve: points (fvX[i], fvY[i]).
struct ChartCurve {
    std::string fName;       //!< legend entry
    std::vector<double> fvX; //!< abscissae
    std::vector<double> fvY; //!< ordinates
};

//! One chosen percentile of a target with its confidence interval (NaN ends where none).
struct ChartPercentile {
    double fPercent = 0.0; //!< 0 to 100
    double fValue = 0.0;   //!< the percentile
    double fLower = 0.0;   //!< its interval's lower end
    double fUpper = 0.0;   //!< its interval's upper end
};

//! Bars of a bar chart: labels and values, the last maybe the sum of the bars left out.
struct ChartBars {
    std::vector<std::string> fvLabels; //!< bar labels
    std::vector<double> fvValues;      //!< bar lengths
    std::size_t fNOther = 0;           //!< entries summed into the last bar, 0 none
};

//! The `max` largest of `values` (by size, or as given with `keepOrder`), in that order, and the
//! sum of the rest as a bar "other (N …)" named with `otherWhat` ("categories", "inputs").
ChartBars CapBars(const std::vector<std::string>& labels, const std::vector<double>& values,
                  std::size_t max, const std::string& otherWhat, bool keepOrder = false);

//! A histogram of equal bins from `lower` of `width` with heights `density`, with `curves`
//! (fitted densities) over it; the y axis ends at `yMax`.
ReportJson HistogramDensityChart(const std::string& title, const std::string& xTitle, double lower,
                                 double width, const std::vector<double>& density,
                                 const std::vector<ChartCurve>& curves, double yMax);

//! Bars of the observed shares of whole-number `values`, with the probabilities `curves` of
//! the fitted candidates as dots joined by thin lines.
ReportJson CountBarsChart(const std::string& title, const std::string& xTitle,
                          const std::vector<double>& values, const std::vector<double>& shares,
                          const std::vector<ChartCurve>& curves);

//! A Q-Q plot: sample quantiles against fitted ones, with the line y = x.
ReportJson QQChart(const std::string& title, const std::string& subtitle,
                   const std::vector<double>& fitted, const std::vector<double>& sample);

//! Horizontal bars, longest first unless `bars` is already ordered; `percent` formats the axis
//! and the labels as percentages.
ReportJson BarsChart(const std::string& title, const std::string& subtitle,
                     const std::string& valueTitle, const ChartBars& bars, bool percent);

//! A correlation heat map of `names` x `names` (row-major `values`, NaN none), -1 blue to 1 red.
ReportJson HeatMapChart(const std::string& title, const std::vector<std::string>& names,
                        const std::vector<double>& values);

//! A tornado chart: per input the change of the target's mean with the input moved down
//! (`negative`) and up (`positive`); inputs in the order given (the largest swing first).
ReportJson TornadoChart(const std::string& title, const std::string& subtitle,
                        const std::string& xTitle, const std::vector<std::string>& inputs,
                        const std::vector<double>& negative, const std::vector<double>& positive);

//! A target's histogram: bins [lower[i], upper[i]) with `counts`, and the percentiles marked
//! with their intervals shaded.
ReportJson TargetHistogramChart(const std::string& title, const std::string& xTitle,
                                const std::vector<double>& lower, const std::vector<double>& upper,
                                const std::vector<double>& counts,
                                const std::vector<ChartPercentile>& percentiles);

//! The cumulative curve (S-curve): share of cases at or below `x`, with the percentiles as
//! points and their intervals as horizontal bars.
ReportJson SCurveChart(const std::string& title, const std::string& xTitle,
                       const std::vector<double>& x, const std::vector<double>& share,
                       const std::vector<ChartPercentile>& percentiles);

//! A binned scatter plot: a circle per cell at the mean of its points, sized by its count.
ReportJson ScatterChart(const std::string& title, const std::string& xTitle,
                        const std::string& yTitle, const std::vector<double>& x,
                        const std::vector<double>& y, const std::vector<double>& count);

} // namespace MCHost
