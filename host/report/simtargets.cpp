// The target sections of the simulation report (report/simreport.h).
#include "cli/report.h"
#include "report/reportparts.h"
#include "report/simreport.h"
#include "report/vlcharts.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace MCHost {

namespace {

//! Rows of a target's histogram: round-width groups of the document's bins.
constexpr int kHistogramRows = 40;
//! Groups of bins an S-curve runs through (two points each).
constexpr int kCurveGroups = 150;
//! Scatter plots drawn per target: the inputs most correlated with it.
constexpr std::size_t kMaxScatter = 6;

// NaN is the fallback passed to NumberOr, so a value it cannot read stays NaN. The std::isfinite
// checks below treat that as absent, and Numbers in vlcharts.cpp writes it as null.
double Num(const ReportJson& value) {
    return NumberOr(value, NAN);
}

// Keeps the document's order of the percentiles. The same list feeds both the histogram and the
// S-curve, which mark each percentile's value and the interval from ci_lower to ci_upper.
std::vector<ChartPercentile> Percentiles(const ReportJson& target) {
    std::vector<ChartPercentile> list;
    for (const ReportJson& p : At(target, "percentiles")) {
        list.push_back(ChartPercentile{Num(At(p, "percent")), Num(At(p, "value")),
                                       Num(At(p, "ci_lower")), Num(At(p, "ci_upper"))});
    }
    return list;
}

// Each bin carries its edges, its count and a mean. The mean, not the edges, decides which S-curve
// group a bin falls in.
std::vector<HistogramBin> Bins(const ReportJson& target) {
    std::vector<HistogramBin> bins;
    for (const ReportJson& b : At(At(target, "histogram"), "bins")) {
        bins.push_back(HistogramBin{Num(At(b, "lower")), Num(At(b, "upper")), Num(At(b, "count")),
                                    Num(At(b, "mean"))});
    }
    return bins;
}

// Draws the histogram and the S-curve side by side. With no bins, or with a min or max that is not
// finite, a note replaces both charts, since the grouping and the curve both need a finite range.
void DistributionCharts(HtmlPage& page, const ReportJson& target) {
    const std::string name = Str(At(target, "name"));
    const std::vector<HistogramBin> bins = Bins(target);
    const double lo = Num(At(target, "min"));
    const double hi = Num(At(target, "max"));
    if (bins.empty() || !std::isfinite(lo) || !std::isfinite(hi)) {
        page.Paragraph("No valid case: nothing to draw.", "note");
        return;
    }
    std::vector<double> lower, upper, counts;
    for (const HistogramRow& row : GroupHistogram(bins, lo, hi, kHistogramRows)) {
        lower.push_back(row.fLower);
        // A row of zero width, as when every case in it has the same value, would draw no
        // rectangle. So it is widened by 1e-9 times one plus its magnitude: a row at 100 ends at
        // 100.000000101.
        upper.push_back(row.fUpper > row.fLower ? row.fUpper
                                                : row.fLower + 1e-9 * (1 + std::fabs(row.fLower)));
        counts.push_back(row.fCount);
    }
    // The denominator of the curve's shares. When it is zero the loop below never runs, and the
    // S-curve gets no points rather than dividing by zero.
    double total = 0.0;
    for (const HistogramBin& b : bins) {
        total += b.fCount;
    }
    // The curve through the ends of groups of bins (each bin in the group of equal width that
    // holds its mean), flat across the gaps between groups, so that a jump stays a jump.
    std::vector<double> x, share;
    // With min 0 and max 300 each group is 2 wide, so a bin whose mean is 5 is in group floor(5 /
    // 2) = 2. When min equals max the width is zero and every bin counts as group 0.
    const double groupWidth = (hi - lo) / static_cast<double>(kCurveGroups);
    double below = 0.0;
    // Bin edges can lie beyond the observed min and max; clamping keeps every curve point inside
    // the target's range.
    const auto clamp = [&](double v) { return std::min(std::max(v, lo), hi); };
    const auto group = [&](const HistogramBin& b) {
        return groupWidth > 0.0 ? std::floor((b.fMean - lo) / groupWidth) : 0.0;
    };
    // Each pass takes a run of consecutive bins of one group and adds two points. The first is the
    // run's lower edge with the share below it; the second is its upper edge with the run's counts
    // added. The next run starts at the share the last one ended at. Bins [0,1) and [5,6) with two
    // cases each give (0, 0), (1, 0.5), (5, 0.5), (6, 1).
    for (std::size_t i = 0; i < bins.size() && total > 0.0;) {
        std::size_t end = i + 1;
        // Only neighbouring bins are compared, so a bin of another group lying between two bins of
        // one group splits that group into two runs.
        while (end < bins.size() && group(bins[end]) == group(bins[i])) {
            ++end;
        }
        x.push_back(clamp(bins[i].fLower));
        share.push_back(below / total);
        for (std::size_t j = i; j < end; ++j) {
            below += bins[j].fCount;
        }
        x.push_back(clamp(bins[end - 1].fUpper));
        share.push_back(below / total);
        i = end;
    }
    const std::vector<ChartPercentile> percentiles = Percentiles(target);
    page.OpenCharts();
    page.Chart(TargetHistogramChart(name + ": histogram", name, lower, upper, counts, percentiles),
               "Histogram of the simulated " + name + " with its percentiles marked");
    page.Chart(
        SCurveChart(name + ": cumulative distribution (S-curve)", name, x, share, percentiles),
        "Cumulative distribution of the simulated " + name + " with its percentiles");
    page.CloseCharts();
}

// Mean with its confidence interval first. Then come standard deviation, minimum and maximum, with
// kNoValue in the interval columns, then one row per percentile with its own interval. The note
// names how the percentiles were found and how many cases each iteration ran.
HtmlTable StatisticsTable(const ReportJson& target, const ReportJson& doc, const std::string& id) {
    const std::string level = PercentText(At(At(target, "ci"), "level"));
    HtmlTable table(id + "-stats",
                    Str(At(target, "name")) + ": statistics (intervals at " + level + ")",
                    {"statistic", "value", "interval from", "interval to"});
    table.AddRow({TextCell("mean"), NumberCell(SigText(At(target, "mean"), 5)),
                  NumberCell(SigText(At(At(target, "ci"), "lower"), 5)),
                  NumberCell(SigText(At(At(target, "ci"), "upper"), 5))});
    const std::string none(kNoValue);
    table.AddRow({TextCell("standard deviation"), NumberCell(SigText(At(target, "std_dev"), 5)),
                  NumberCell(none), NumberCell(none)});
    table.AddRow({TextCell("minimum"), NumberCell(SigText(At(target, "min"), 5)), NumberCell(none),
                  NumberCell(none)});
    table.AddRow({TextCell("maximum"), NumberCell(SigText(At(target, "max"), 5)), NumberCell(none),
                  NumberCell(none)});
    for (const ReportJson& p : At(target, "percentiles")) {
        table.AddRow({TextCell("percentile " + SigText(At(p, "percent"), 4)),
                      NumberCell(SigText(At(p, "value"), 5)),
                      NumberCell(SigText(At(p, "ci_lower"), 5)),
                      NumberCell(SigText(At(p, "ci_upper"), 5))});
    }
    // Any method other than exact or summary, a missing one included, is described as taken from
    // the histogram.
    const std::string method = Str(At(target, "percentile_method"));
    table.AddNote("percentiles: " +
                  (method == "exact" ? std::string("exact order statistics of the cases")
                   : method == "summary"
                       ? std::string("from a quantile summary (rank error at most 1e-4)")
                       : "from the histogram (within a bin width)") +
                  "; " + SigText(At(At(doc, "settings"), "cases"), 12) + " cases per iteration");
    return table;
}

//! The inputs of `measures` with a value of `key`, and those values.
void Measure(const ReportJson& measures, const char* key, std::vector<std::string>& names,
             std::vector<double>& values) {
    // Appends without clearing, so a caller that measures twice clears the vectors in between.
    // Entries whose value is missing or not a number are skipped, keeping names and values in
    // step.
    for (const ReportJson& m : measures) {
        if (At(m, key).is_number()) {
            names.push_back(Str(At(m, "input")));
            values.push_back(Num(At(m, key)));
        }
    }
}

// An input is charted when at least one of its two changes is a number; the missing side stays NaN
// and draws no bar. The swing counts a non-finite side as zero: down -3 and up 5 swing 8, down
// missing and up 4 swing 4.
void Tornado(HtmlPage& page, const ReportJson& target, const ReportJson& doc) {
    std::vector<std::string> names;
    std::vector<double> down, up, swing;
    for (const ReportJson& m : At(target, "sensitivity")) {
        if (At(m, "delta_negative").is_number() || At(m, "delta_positive").is_number()) {
            names.push_back(Str(At(m, "input")));
            down.push_back(Num(At(m, "delta_negative")));
            up.push_back(Num(At(m, "delta_positive")));
            const double a = std::isfinite(down.back()) ? down.back() : 0.0;
            const double b = std::isfinite(up.back()) ? up.back() : 0.0;
            swing.push_back(std::fabs(b - a));
        }
    }
    if (names.empty()) {
        return;
    }
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort puts the largest swings first and keeps the document's order among equal
    // swings. Only the first kMaxBars inputs are drawn, and the subtitle then tells how many of
    // all.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return swing[a] > swing[b]; });
    order.resize(std::min(order.size(), kMaxBars));
    std::vector<std::string> n2;
    std::vector<double> d2, u2;
    for (std::size_t i : order) {
        n2.push_back(names[i]);
        d2.push_back(down[i]);
        u2.push_back(up[i]);
    }
    const std::string name = Str(At(target, "name"));
    const std::string delta = SigText(At(At(doc, "settings"), "tornado_delta_sd"), 3);
    std::string subtitle = "each input moved down and up by " + delta + " standard deviation(s)";
    if (order.size() < names.size()) {
        subtitle += "; the " + std::to_string(order.size()) + " largest swings of " +
                    std::to_string(names.size());
    }
    page.Chart(
        TornadoChart(name + ": tornado", subtitle, "change in the mean of " + name, n2, d2, u2),
        "Tornado chart of " + name + ": the change of its mean per input");
}

// Each of the three charts is left out when no input has its measure. Contributions to variance
// get a percent axis, the first-order indices plain values. CapBars folds the inputs beyond
// kMaxBars into one other bar.
void SensitivityCharts(HtmlPage& page, const ReportJson& target, const ReportJson& doc) {
    const std::string name = Str(At(target, "name"));
    page.OpenCharts();
    Tornado(page, target, doc);
    std::vector<std::string> names;
    std::vector<double> values;
    Measure(At(target, "sensitivity"), "first_order", names, values);
    if (!names.empty()) {
        page.Chart(BarsChart(name + ": first-order indices",
                             "share of the variance explained by each input alone",
                             "first-order index", CapBars(names, values, kMaxBars, "inputs"),
                             false),
                   "Bar chart of the first-order sensitivity indices of " + name);
    }
    names.clear();
    values.clear();
    Measure(At(target, "sensitivity"), "variance_contribution", names, values);
    if (!names.empty()) {
        page.Chart(BarsChart(name + ": contribution to variance",
                             "share of the variance each input contributes",
                             "contribution to variance", CapBars(names, values, kMaxBars, "inputs"),
                             true),
                   "Bar chart of the contributions of the inputs to the variance of " + name);
    }
    page.CloseCharts();
}

// Every sensitivity entry gives a row, measured or not, so the table lists inputs the charts left
// out. Categorical targets get only the input and its correlation. The last column joins the
// tornado and variance skip counts, for example 12, 0.
HtmlTable SensitivityTable(const ReportJson& target, const std::string& id, bool continuous) {
    std::vector<std::string> headers{"input", "correlation"};
    if (continuous) {
        headers.insert(headers.end(),
                       {"first-order index", "change, input down", "change, input up",
                        "contribution to variance", "cases skipped (tornado, variance)"});
    }
    HtmlTable table(id + "-sensitivity", Str(At(target, "name")) + ": sensitivity to each input",
                    headers);
    for (const ReportJson& m : At(target, "sensitivity")) {
        std::vector<TableCell> row{TextCell(Str(At(m, "input"))),
                                   NumberCell(FixedText(At(m, "correlation"), 3))};
        if (continuous) {
            row.push_back(NumberCell(SigText(At(m, "first_order"), 3)));
            row.push_back(NumberCell(SigText(At(m, "delta_negative"), 4)));
            row.push_back(NumberCell(SigText(At(m, "delta_positive"), 4)));
            row.push_back(NumberCell(PercentText(At(m, "variance_contribution"))));
            row.push_back(NumberCell(SigText(At(m, "delta_skipped"), 12) + ", " +
                                     SigText(At(m, "variance_skipped"), 12)));
        }
        table.AddRow(std::move(row));
    }
    return table;
}

void WriteSensitivityTable(HtmlPage& page, const ReportJson& target, const std::string& id,
                           bool continuous) {
    const HtmlTable table = SensitivityTable(target, id, continuous);
    // No sensitivity entries means no table and no empty details block.
    if (table.GetNRows() == 0) {
        return;
    }
    // When there are more rows than the charts show bars, the full table goes inside a details
    // block headed with the row count, so it does not lengthen the page.
    const bool wide = table.GetNRows() > kMaxBars;
    if (wide) {
        page.OpenDetails("the measures of all " + std::to_string(table.GetNRows()) + " inputs",
                         false);
    }
    page.Table(table);
    if (wide) {
        page.CloseDetails();
    }
}

// Ranks the plots by the absolute correlation of their input with the target, matched by name in
// the sensitivity entries. A plot whose input has no correlation ranks at -1, after all others,
// and the stable sort keeps the given order among ties. Of 9 plots, 6 are drawn and the note says
// 6 of 9.
void ScatterPlots(HtmlPage& page, const ReportJson& target,
                  const std::vector<const ScatterPlot*>& plots) {
    if (plots.empty()) {
        return;
    }
    // The inputs most correlated with the target first.
    std::vector<std::pair<double, const ScatterPlot*>> ranked;
    for (const ScatterPlot* p : plots) {
        double r = -1.0;
        for (const ReportJson& m : At(target, "sensitivity")) {
            // Every entry is scanned without stopping, so if an input were listed twice its last
            // correlation would count.
            if (Str(At(m, "input")) == p->fInput && At(m, "correlation").is_number()) {
                r = std::fabs(Num(At(m, "correlation")));
            }
        }
        ranked.emplace_back(r, p);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    const std::size_t shown = std::min(ranked.size(), kMaxScatter);
    page.Heading(4, "Scatter plots");
    if (shown < ranked.size()) {
        page.Paragraph("The " + std::to_string(shown) +
                           " inputs most correlated with the target, "
                           "of " +
                           std::to_string(ranked.size()) + " charted.",
                       "note");
    }
    page.OpenCharts();
    for (std::size_t k = 0; k < shown; ++k) {
        const ScatterPlot& p = *ranked[k].second;
        page.Chart(ScatterChart(p.fTarget + " against " + p.fInput, p.fInput, p.fTarget, p.fvInput,
                                p.fvTarget, p.fvCount),
                   "Scatter plot of " + p.fTarget + " against " + p.fInput);
    }
    page.CloseCharts();
}

} // namespace

// The section runs in this order: the heading tagged with `id`, a sentence with the mean, its
// interval and the standard deviation, then the distribution charts, the statistics table and the
// sensitivity charts. The scatter plots and the full sensitivity table come last. `id` also
// prefixes the table ids, as id-stats and id-sensitivity.
void WriteContinuousTarget(HtmlPage& page, const ReportJson& target, const ReportJson& doc,
                           const std::vector<const ScatterPlot*>& plots, const std::string& id) {
    const std::string name = Str(At(target, "name"));
    page.Heading(3, name, id);
    page.Paragraph("Mean " + SigText(At(target, "mean"), 5) + " (" +
                   PercentText(At(At(target, "ci"), "level")) + " interval " +
                   SigText(At(At(target, "ci"), "lower"), 5) + " to " +
                   SigText(At(At(target, "ci"), "upper"), 5) + "), standard deviation " +
                   SigText(At(target, "std_dev"), 5) + ".");
    DistributionCharts(page, target);
    page.Table(StatisticsTable(target, doc, id));
    SensitivityCharts(page, target, doc);
    ScatterPlots(page, target, plots);
    WriteSensitivityTable(page, target, id, true);
}

// Fills the category table, and the labels and shares of the bar chart, in one pass over the
// categories. The chart is drawn only when there are categories, its shares on a percent axis. The
// table follows whether or not it has rows, then the scatter plots and the correlations with the
// inputs.
void WriteCategoricalTarget(HtmlPage& page, const ReportJson& target,
                            const std::vector<const ScatterPlot*>& plots, const std::string& id) {
    const std::string name = Str(At(target, "name"));
    page.Heading(3, name + " (categorical)", id);
    std::vector<std::string> labels;
    std::vector<double> shares;
    HtmlTable table(id + "-categories", name + ": categories",
                    {"category", "value", "cases", "share", "mean predicted probability"});
    for (const ReportJson& c : At(target, "categories")) {
        labels.push_back(Str(At(c, "label")));
        shares.push_back(Num(At(c, "share")));
        table.AddRow({TextCell(labels.back()), NumberCell(SigText(At(c, "value"), 6)),
                      NumberCell(SigText(At(c, "count"), 12)),
                      NumberCell(PercentText(At(c, "share"))),
                      NumberCell(SigText(At(c, "mean_probability"), 3))});
    }
    if (!labels.empty()) {
        page.OpenCharts();
        page.Chart(BarsChart(name + ": category shares",
                             std::to_string(labels.size()) + " categories", "share of the cases",
                             CapBars(labels, shares, kMaxBars, "categories"), true),
                   "Bar chart of the shares of the categories of " + name);
        page.CloseCharts();
    }
    page.Table(table);
    ScatterPlots(page, target, plots);
    WriteSensitivityTable(page, target, id, false);
}

} // namespace MCHost
