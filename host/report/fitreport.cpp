/*
 * Builds the HTML report page of a fit run from its results document, taking every number from
 * that document rather than recomputing it. FitReportHtml drives the page from top to bottom: run
 * facts, a fields table linking to per-field sections, then correlations, the contingency table
 * and warnings. Each field section opens a details element and, by the field's level, draws either
 * category bars with a table, or a histogram or count bars with the densities of the best kept
 * candidates, a Q-Q plot and the ranking table. The charts share Dropped, Density and
 * BestCandidates, so a curve is drawn only for a candidate whose family and numeric parameters
 * give a density. All output goes through one HtmlPage, so sections appear in call order and each
 * Open call must be matched by its Close.
 */
#include "report/fitreport.h"

#include "report/reportparts.h"
#include "report/vlcharts.h"
#include "simulation_common/mcspconst.h"
#include "simulation_common/mcspdistfamily.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>

namespace MCHost {

namespace {

using MCSPConst::DistType;

//! Candidates whose densities are drawn over the data.
constexpr std::size_t kBestCurves = 3;
//! Points of a drawn density.
constexpr int kCurvePoints = 64;
//! Contingency cells listed, the most probable first.
constexpr std::size_t kMaxCells = 50;

//! Whether `candidate` was dropped (a document without the flag drops nothing).
bool Dropped(const ReportJson& candidate) {
    // A flag that is absent or not a boolean reads as kept; only a true boolean drops the
    // candidate.
    const ReportJson& flag = At(candidate, "dropped");
    return flag.is_boolean() && flag.get<bool>();
}

// Maps a family name from the document back to its enum by comparing it with the name of every
// type from kDistBinomial to kDistExponential; a name that matches none gives kDistUnknown.
DistType FamilyType(const std::string& name) {
    for (int t = MCSPConst::kDistBinomial; t <= MCSPConst::kDistExponential; ++t) {
        if (MCMCSP_800::DistType2String(static_cast<DistType>(t)) == name) {
            return static_cast<DistType>(t);
        }
    }
    return MCSPConst::kDistUnknown;
}

//! The family of `candidate` with its parameter vector, or null when it has no density to
//! draw (the Empirical, a parameter missing, a degenerate member).
const MCMCSP_800::MCSPDistFamily* Density(const ReportJson& candidate,
                                          std::vector<double>& params) {
    // Cleared first so that parameters of an earlier candidate are never mixed into this one.
    params.clear();
    const MCMCSP_800::MCSPDistFamily* family =
        MCMCSP_800::MCSPFindDistFamily(FamilyType(Str(At(candidate, "family"))));
    const ReportJson& list = At(candidate, "parameters");
    // An unknown family or a candidate without a parameter array has nothing to evaluate.
    if (!family || !list.is_array()) {
        return nullptr;
    }
    for (const ReportJson& p : list) {
        // A parameter whose value is not a single number, such as a list of values, makes the
        // whole candidate undrawable.
        if (!At(p, "value").is_number()) {
            return nullptr;
        }
        params.push_back(At(p, "value").get<double>());
    }
    // The family itself decides whether these parameter values give a usable density.
    return family->HasDensity(params) ? family : nullptr;
}

//! The ranked candidates still kept that have a density, best first, at most `max`.
std::vector<const ReportJson*> BestCandidates(const ReportJson& field, std::size_t max) {
    std::vector<const ReportJson*> best;
    std::vector<double> params;
    // Candidates keep the document's order, and one is taken only if it has a numeric rank, is not
    // dropped and has a density, until max are taken. With max 3 and ranks 1 to 5 where rank 2 is
    // the Empirical, ranks 1, 3 and 4 are returned.
    for (const ReportJson& c : At(field, "candidates")) {
        if (best.size() < max && At(c, "rank").is_number() && !Dropped(c) && Density(c, params)) {
            best.push_back(&c);
        }
    }
    return best;
}

std::string CurveName(const ReportJson& candidate) {
    // Legend label of a curve: rank 2 and family Gamma give "2. Gamma".
    return SigText(At(candidate, "rank"), 3) + ". " + Str(At(candidate, "family"));
}

//! A p-value as the document holds it: a computed value, or the bound or interval a table of
//! critical values gives ("< 0.01", "> 0.25", "0.05–0.1").
std::string PValueText(const ReportJson& statistic) {
    const ReportJson& lower = At(statistic, "p_lower");
    const ReportJson& upper = At(statistic, "p_upper");
    // With no bounds the computed p-value is shown; a lower bound alone means the p-value lies
    // above it, and an upper bound alone means it lies below. Example: p_lower 0.05 and p_upper
    // 0.1 give "0.05–0.1", and equal bounds print once.
    if (!lower.is_number() && !upper.is_number()) {
        return SigText(At(statistic, "p_value"), 3);
    }
    if (!lower.is_number()) {
        return "< " + SigText(upper, 3);
    }
    if (!upper.is_number()) {
        return "> " + SigText(lower, 3);
    }
    return lower == upper ? SigText(lower, 3) : SigText(lower, 3) + "\u2013" + SigText(upper, 3);
}

//! "mean 24.928 ± 0.13, stddev 2.5368 ± 0.092": values to five digits, errors to two, a
//! bootstrap interval in brackets, a list by its length.
std::string ParametersText(const ReportJson& parameters) {
    std::string text;
    for (const ReportJson& p : parameters) {
        // Each parameter is written as its name and then its value; the separator goes before
        // every entry but the first.
        text += (text.empty() ? "" : ", ") + Str(At(p, "name")) + " ";
        const ReportJson& value = At(p, "value");
        // A list-valued parameter shows only its length, which keeps its cell short.
        if (value.is_array()) {
            text += "(" + std::to_string(value.size()) + " values)";
            continue;
        }
        text += SigText(value, 5);
        if (At(p, "std_error").is_number()) {
            text += " \u00b1 " + SigText(At(p, "std_error"), 2);
        }
        // Only the presence of bootstrap_lower decides whether the interval is shown; its upper
        // end goes through SigText, which prints a dash for a value that is not a number.
        if (At(p, "bootstrap_lower").is_number()) {
            text += " [" + SigText(At(p, "bootstrap_lower"), 4) + ", " +
                    SigText(At(p, "bootstrap_upper"), 4) + "]";
        }
    }
    return text;
}

//! The statistic keys a field's table shows: chi-square for count fields, the EDF ones the
//! run computed for continuous fields.
std::vector<std::pair<std::string, std::string>> StatisticColumns(const ReportJson& doc,
                                                                  const ReportJson& field) {
    // Any level other than "continuous", count fields among them, gets the chi-square column
    // alone.
    if (Str(At(field, "level")) != "continuous") {
        return {{"chi_square", "chi-square"}};
    }
    const std::string test = Str(At(At(doc, "settings"), "test"));
    std::vector<std::pair<std::string, std::string>> columns;
    // The test setting "ks" keeps only K-S, "ad" keeps only A-D, and any other value, such as
    // "both", keeps both with A-D first.
    if (test != "ks") {
        columns.emplace_back("anderson_darling", "A-D");
    }
    if (test != "ad") {
        columns.emplace_back("kolmogorov_smirnov", "K-S");
    }
    return columns;
}

void RankingRow(HtmlTable& table, const ReportJson& c, const ReportJson& field,
                const std::vector<std::pair<std::string, std::string>>& columns) {
    // Cells follow the header order of RankingTable: rank, family, then a value and p-value pair
    // per statistic column, then ln L, AIC, BIC and the parameters.
    std::vector<TableCell> cells{NumberCell(SigText(At(c, "rank"), 3)),
                                 TextCell(Str(At(c, "family")))};
    for (const auto& column : columns) {
        const ReportJson& s = At(At(c, "statistics"), column.first.c_str());
        cells.push_back(NumberCell(SigText(At(s, "value"), 4)));
        // A candidate lacking this statistic gets a dash for its p-value instead of bounds read
        // from a missing object.
        cells.push_back(NumberCell(s.is_null() ? std::string(kNoValue) : PValueText(s)));
    }
    cells.push_back(NumberCell(FixedText(At(c, "log_likelihood"), 2)));
    cells.push_back(NumberCell(FixedText(At(c, "aic"), 2)));
    cells.push_back(NumberCell(FixedText(At(c, "bic"), 2)));
    std::string params = ParametersText(At(c, "parameters"));
    // There is no column for the reason the log-likelihood could not be computed, so it is
    // appended to the parameters cell.
    if (At(c, "log_likelihood_reason").is_string()) {
        params += "; ln L missing: " + Str(At(c, "log_likelihood_reason"));
    }
    cells.push_back(TextCell(params));
    // The best fit is matched by family name, and its row gets the "best" class.
    const bool best = Str(At(c, "family")) == Str(At(At(field, "best"), "family"));
    table.AddRow(std::move(cells), best ? "best" : "");
}

HtmlTable RankingTable(const ReportJson& doc, const ReportJson& field, std::size_t index) {
    // Each statistic column adds two headers, so with both EDF tests the table has 2 + 4 + 4 = 10
    // columns.
    const auto columns = StatisticColumns(doc, field);
    std::vector<std::string> headers{"rank", "family"};
    for (const auto& column : columns) {
        headers.push_back(column.second);
        headers.push_back("p-value (" + column.second + ")");
    }
    headers.insert(headers.end(), {"ln L", "AIC", "BIC", "parameters \u00b1 standard error"});
    HtmlTable table("rank-" + std::to_string(index),
                    Str(At(field, "name")) + ": candidates, best first", headers);
    for (const ReportJson& c : At(field, "candidates")) {
        // Dropped candidates stay in the table in document order, each shown with the reason it
        // was dropped.
        if (!Dropped(c)) {
            RankingRow(table, c, field, columns);
            continue;
        }
        const std::string reason = At(c, "dropped_reason").is_string()
                                       ? Str(At(c, "dropped_reason"))
                                       : std::string("no reason recorded");
        TableCell why = TextCell("dropped: " + reason);
        // The reason spans every column after rank and family, so with 10 headers it spans 8 and
        // the row keeps the table's width.
        why.fSpan = static_cast<int>(headers.size()) - 2;
        table.AddRow({TextCell(kNoValue), TextCell(Str(At(c, "family"))), why}, "dropped");
    }
    return table;
}

//! Density curves of `best` over [from, to].
std::vector<ChartCurve> DensityCurves(const std::vector<const ReportJson*>& best, double from,
                                      double to) {
    std::vector<ChartCurve> curves;
    std::vector<double> params;
    for (const ReportJson* c : best) {
        const MCMCSP_800::MCSPDistFamily* family = Density(*c, params);
        ChartCurve curve{CurveName(*c), {}, {}};
        // Each curve has kCurvePoints + 1 = 65 evenly spaced points, both ends included.
        for (int i = 0; i <= kCurvePoints; ++i) {
            const double x = from + (to - from) * i / kCurvePoints;
            // The candidates come from BestCandidates, which keeps only those for which Density
            // returns a family, so family is used here without a check.
            const double ln = family->fLogDensity(params.data(), x);
            curve.fvX.push_back(x);
            // The family gives a log-density. Minus infinity means zero density and is drawn as 0,
            // while plus infinity or NaN becomes NaN.
            curve.fvY.push_back(std::isfinite(ln) ? std::exp(ln) : (ln < 0 ? 0.0 : NAN));
        }
        curves.push_back(std::move(curve));
    }
    return curves;
}

//! Adjacent bins merged by the largest factor of their number that leaves at least 2·W^(1/3)
//! bars (the Rice rule; at least 10): a hundred bins of a few hundred rows are mostly noise.
std::vector<double> MergeBins(const ReportJson& counts, double total) {
    // Example: 100 bins holding 500 rows want ceil(2·cbrt 500) = 16 bars. The divisors of 100 that
    // leave at least 16 bars are 1, 2, 4 and 5, so factor 5 gives 20 bars of five bins each.
    const std::size_t n = counts.size();
    const auto wanted = static_cast<std::size_t>(
        std::clamp(std::ceil(2.0 * std::cbrt(std::max(total, 1.0))), 10.0, static_cast<double>(n)));
    // The loop keeps the largest qualifying divisor; factor 1 leaves the bins unmerged when no
    // larger one qualifies.
    std::size_t factor = 1;
    for (std::size_t d = 1; d <= n; ++d) {
        if (n % d == 0 && n / d >= wanted) {
            factor = d;
        }
    }
    // Since factor divides n, each merged bar gets exactly factor bins; counts that are not
    // numbers add 0.
    std::vector<double> merged(n / factor, 0.0);
    for (std::size_t b = 0; b < n; ++b) {
        merged[b / factor] += NumberOr(counts[b], 0.0);
    }
    return merged;
}

void ContinuousChart(HtmlPage& page, const ReportJson& field) {
    const ReportJson& observed = At(field, "observed");
    const ReportJson& counts = At(observed, "counts");
    const double lo = NumberOr(At(observed, "minimum"), NAN);
    const double hi = NumberOr(At(observed, "maximum"), NAN);
    // The histogram needs numeric bins and a range of positive width; a missing minimum or maximum
    // is NaN, which also fails hi > lo.
    if (!counts.is_array() || counts.empty() || !(hi > lo)) {
        page.Paragraph("No histogram: the field holds one value.", "note");
        return;
    }
    double total = 0.0;
    for (const ReportJson& n : counts) {
        total += NumberOr(n, 0.0);
    }
    // total is the summed weight of all bins and serves both the bar-count rule and the scaling of
    // the bars.
    const std::vector<double> bars = MergeBins(counts, total);
    const double width = (hi - lo) / static_cast<double>(bars.size());
    std::vector<double> density;
    double top = 0.0;
    for (double n : bars) {
        // Each bar becomes a density, its count over total times width, so the bars have area 1
        // and compare with the fitted densities. Example: 500 rows in 20 bars over [0, 10] give
        // width 0.5, and a bar of 50 rows is drawn at 50 / (500 · 0.5) = 0.2.
        density.push_back(total > 0.0 ? n / (total * width) : 0.0);
        top = std::max(top, density.back());
    }
    // The curves run 4 % of the data range beyond each end.
    const double pad = 0.04 * (hi - lo);
    const std::vector<ChartCurve> curves =
        DensityCurves(BestCandidates(field, kBestCurves), lo - pad, hi + pad);
    double curveTop = 0.0;
    for (const ChartCurve& c : curves) {
        for (double y : c.fvY) {
            curveTop = std::isfinite(y) ? std::max(curveTop, y) : curveTop;
        }
    }
    // A density that runs off to infinity (a Gamma of shape below 1) is cut above the bars.
    const double yMax = 1.05 * std::max(top, std::min(curveTop, 1.6 * top));
    const std::string name = Str(At(field, "name"));
    // When bars and curves are all zero, the axis falls back to a top of 1.
    page.Chart(HistogramDensityChart(name + ": histogram and the best fits", name, lo, width,
                                     density, curves, yMax > 0.0 ? yMax : 1.0),
               "Histogram of " + name + " with the densities of its best fitted candidates");
}

void CountChart(HtmlPage& page, const ReportJson& field) {
    const ReportJson& observed = At(field, "observed");
    const ReportJson& counts = At(observed, "counts");
    const ReportJson& values = At(observed, "values");
    if (!counts.is_array() || !values.is_array() || counts.size() != values.size()) {
        return;
    }
    double total = 0.0;
    // first starts past the end and last at 0, so a field whose counts are all zero leaves first >
    // last and draws no bars.
    std::size_t first = counts.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double n = NumberOr(counts[i], 0.0);
        total += n;
        if (n > 0.0) {
            first = std::min(first, i);
            last = i;
        }
    }
    std::vector<double> xs, shares;
    // Only the span from the first to the last nonzero count is drawn, which trims empty values at
    // both ends.
    for (std::size_t i = first; i <= last && i < counts.size(); ++i) {
        // A field with a long span draws its values that occur only.
        if (last - first < kMaxBars * 2 || NumberOr(counts[i], 0.0) > 0.0) {
            // A value that is not a number is kept as NaN, so xs and shares stay aligned index by
            // index.
            xs.push_back(NumberOr(values[i], NAN));
            // Shares are count over total, so the bars sum to 1 and compare with the fitted
            // curves.
            shares.push_back(total > 0.0 ? NumberOr(counts[i], 0.0) / total : 0.0);
        }
    }
    std::vector<ChartCurve> curves;
    std::vector<double> params;
    for (const ReportJson* c : BestCandidates(field, kBestCurves)) {
        const MCMCSP_800::MCSPDistFamily* family = Density(*c, params);
        // Each curve is evaluated at exactly the drawn bar positions and shares their x values.
        ChartCurve curve{CurveName(*c), xs, {}};
        for (double x : xs) {
            const double ln = family->fLogDensity(params.data(), x);
            // The exponentiated log-density is drawn against the share of x; a non-finite log
            // value is drawn as 0.
            curve.fvY.push_back(std::isfinite(ln) ? std::exp(ln) : 0.0);
        }
        curves.push_back(std::move(curve));
    }
    const std::string name = Str(At(field, "name"));
    page.Chart(
        CountBarsChart(name + ": observed shares and the best fits", name, xs, shares, curves),
        "Bar chart of the values of " + name + " with the best fitted probabilities");
}

//! The candidate whose Q-Q points are drawn: the best fit, or the best-ranked candidate with
//! points when the best fit has none (the observed distribution taken by the plan).
const ReportJson* QQCandidate(const ReportJson& field) {
    const std::string best = Str(At(At(field, "best"), "family"));
    const ReportJson* first = nullptr;
    // Dropped candidates and those without a qq object are skipped. The best fit is returned as
    // soon as it is met; otherwise the first ranked candidate in document order is returned, or
    // null when there is none.
    for (const ReportJson& c : At(field, "candidates")) {
        if (!At(At(c, "plots"), "qq").is_object() || Dropped(c)) {
            continue;
        }
        if (Str(At(c, "family")) == best) {
            return &c;
        }
        if (!first && At(c, "rank").is_number()) {
            first = &c;
        }
    }
    return first;
}

void WriteQQPlot(HtmlPage& page, const ReportJson& field) {
    const ReportJson* c = QQCandidate(field);
    // With no candidate holding Q-Q points, no plot is drawn.
    if (!c) {
        return;
    }
    const ReportJson& qq = At(At(*c, "plots"), "qq");
    std::vector<double> fitted, sample;
    // Points are paired by index and cut to the shorter of the two arrays; a non-numeric entry
    // becomes NaN.
    for (std::size_t i = 0; i < At(qq, "fitted").size() && i < At(qq, "sample").size(); ++i) {
        fitted.push_back(NumberOr(At(qq, "fitted")[i], NAN));
        sample.push_back(NumberOr(At(qq, "sample")[i], NAN));
    }
    const std::string name = Str(At(field, "name"));
    const std::string family = Str(At(*c, "family"));
    // The subtitle tells whether the points belong to the best fit or to the fallback chosen by
    // QQCandidate.
    const bool isBest = family == Str(At(At(field, "best"), "family"));
    page.Chart(QQChart(name + ": Q-Q plot of " + family,
                       isBest ? "the best fit; points on the dashed line fit exactly"
                              : "the best-ranked fit (the plan takes the observed values)",
                       fitted, sample),
               "Q-Q plot of " + name + " against the fitted " + family);
}

void CategoricalSection(HtmlPage& page, const ReportJson& field, std::size_t index) {
    const ReportJson& best = At(field, "best");
    const ReportJson& observed = At(field, "observed");
    std::vector<std::string> labels;
    std::vector<double> shares;
    // Labels and shares come from the best fit's categories and probabilities, index by index; a
    // probability that is not a number becomes NaN.
    for (std::size_t i = 0; i < At(best, "categories").size(); ++i) {
        labels.push_back(Str(At(best, "categories")[i]));
        shares.push_back(NumberOr(At(best, "probabilities")[i], NAN));
    }
    const std::string name = Str(At(field, "name"));
    // The table below calls CapBars again with the same arguments, so its rows match the chart's
    // bars.
    const ChartBars bars = CapBars(labels, shares, kMaxBars, "categories");
    page.Chart(BarsChart(name + ": category shares", std::to_string(labels.size()) + " categories",
                         "share of the rows", bars, true),
               "Bar chart of the category shares of " + name);
    HtmlTable table("categories-" + std::to_string(index),
                    name + ": categories, most frequent first", {"category", "rows", "share"});
    const ChartBars top = CapBars(labels, shares, kMaxBars, "categories");
    for (std::size_t i = 0; i < top.fvLabels.size(); ++i) {
        const auto at = std::find(labels.begin(), labels.end(), top.fvLabels[i]);
        // When CapBars lumped categories together (fNOther > 0), the code treats the last label as
        // that lump, which has no single row count.
        const bool other = top.fNOther > 0 && i + 1 == top.fvLabels.size();
        // The row count is looked up in the observed counts by the label's position in labels. The
        // lumped row, or a missing counts array, gives a null value, which SigText prints as a
        // dash.
        const ReportJson count = !other && at != labels.end() && At(observed, "counts").is_array()
                                     ? At(observed, "counts")[at - labels.begin()]
                                     : ReportJson();
        table.AddRow({TextCell(top.fvLabels[i]), NumberCell(SigText(count, 10)),
                      NumberCell(PercentText(ReportJson(top.fvValues[i])))});
    }
    page.Table(table);
}

std::string FieldSummary(const ReportJson& field) {
    const ReportJson& best = At(field, "best");
    // The section's summary line, for example "height — continuous — best fit Normal (p 0.42)", or
    // ending in "no fit" when there is no best object.
    std::string text = Str(At(field, "name")) + " \u2014 " + Str(At(field, "level")) + " \u2014 ";
    if (!best.is_object()) {
        return text + "no fit";
    }
    text += "best fit " + Str(At(best, "family"));
    if (At(best, "p_value").is_number()) {
        text += " (p " + SigText(At(best, "p_value"), 3) + ")";
    }
    return text;
}

void FieldSection(HtmlPage& page, const ReportJson& doc, const ReportJson& field, std::size_t index,
                  bool open) {
    // The id "field-N" is the anchor FieldsTable links to, so both number the fields from 0 in
    // document order.
    page.OpenDetails(FieldSummary(field), open, "field-" + std::to_string(index));
    const ReportJson& best = At(field, "best");
    if (best.is_object()) {
        std::string chosen =
            "Best fit: " + Str(At(best, "family")) + ", chosen by " + Str(At(best, "rule"));
        // The rule and the optional reason form one sentence ending in a full stop.
        if (At(best, "why").is_string()) {
            chosen += ": " + Str(At(best, "why"));
        }
        page.Paragraph(chosen + ".");
    }
    const std::string level = Str(At(field, "level"));
    // Categorical fields get the bar chart and table only, with no Q-Q plot or ranking, and the
    // details element is still closed before returning.
    if (level == "categorical") {
        CategoricalSection(page, field, index);
        page.CloseDetails();
        return;
    }
    // A field's charts share one charts container, which is closed before the ranking table.
    page.OpenCharts();
    if (level == "continuous") {
        ContinuousChart(page, field);
    } else {
        CountChart(page, field);
    }
    WriteQQPlot(page, field);
    page.CloseCharts();
    page.Table(RankingTable(doc, field, index));
    page.CloseDetails();
}

void RunFacts(HtmlPage& page, const ReportJson& doc) {
    const ReportJson& settings = At(doc, "settings");
    // The facts are term and text pairs listed in this order. A test setting other than "both" or
    // "ks" is described as Anderson-Darling, and optional facts follow only when the document
    // holds them.
    std::vector<std::pair<std::string, std::string>> facts{
        {"data file", Str(At(doc, "data"))},
        {"rows", SigText(At(doc, "rows_read"), 15) + " read, " + SigText(At(doc, "rows_used"), 15) +
                     " used (a value in every fitted field)"},
        {"fields fitted", std::to_string(At(doc, "fields").size())},
        {"goodness-of-fit test",
         Str(At(settings, "test")) == "both"
             ? "Anderson-Darling and Kolmogorov-Smirnov"
             : (Str(At(settings, "test")) == "ks" ? "Kolmogorov-Smirnov" : "Anderson-Darling")},
        {"best fit chosen by", At(settings, "choose").is_string() ? Str(At(settings, "choose"))
                                                                  : "the fitting's own rule"},
        {"candidates ranked by",
         At(settings, "rank").is_string() ? Str(At(settings, "rank")) : "the fitting's own rule"}};
    if (At(doc, "weight_field").is_string()) {
        facts.emplace_back("frequency weight", Str(At(doc, "weight_field")) + ", total " +
                                                   SigText(At(doc, "total_weight"), 8));
    }
    if (At(settings, "empirical_below").is_number()) {
        facts.emplace_back("observed distribution below p",
                           SigText(At(settings, "empirical_below"), 3));
    }
    // The bootstrap fact appears only for a positive number of refits; a missing setting counts as
    // 0.
    if (NumberOr(At(settings, "bootstrap"), 0.0) > 0.0) {
        facts.emplace_back("parametric bootstrap", SigText(At(settings, "bootstrap"), 10) +
                                                       " refits per candidate, seed " +
                                                       SigText(At(settings, "seed"), 12));
    }
    page.Heading(2, "The run", "run");
    page.Raw(FactsHtml(facts));
}

void FieldsTable(HtmlPage& page, const ReportJson& fields) {
    HtmlTable table("fields", "Fields and their best fits",
                    {"field", "level", "best fit", "statistic", "p-value"});
    // index runs from 0 in the same order in which FitReportHtml numbers the sections, so each
    // link reaches its "field-N" id.
    std::size_t index = 0;
    for (const ReportJson& field : fields) {
        const ReportJson& best = At(field, "best");
        // The name cell is built as raw HTML for the link, with only the name escaped; TextCell
        // would escape the anchor tag itself.
        TableCell name{"<a href=\"#field-" + std::to_string(index++) + "\">" +
                           HtmlEscape(Str(At(field, "name"))) + "</a>",
                       false,
                       {},
                       1};
        // A field without a best object shows "none" as its best fit.
        table.AddRow({name, TextCell(Str(At(field, "level"))),
                      TextCell(best.is_object() ? Str(At(best, "family")) : "none"),
                      NumberCell(SigText(At(best, "statistic"), 4)),
                      NumberCell(SigText(At(best, "p_value"), 3))});
    }
    page.Table(table);
}

void Correlations(HtmlPage& page, const ReportJson& doc) {
    const ReportJson& matrix = At(doc, "correlations");
    // n is capped by the number of fields so every matrix row has a name; a matrix that is not an
    // array gives 0 and no section.
    const std::size_t n = matrix.is_array() ? std::min(matrix.size(), At(doc, "fields").size()) : 0;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) {
        names.push_back(Str(At(At(doc, "fields")[i], "name")));
    }
    std::vector<CorrelationPair> pairs;
    for (std::size_t i = 0; i < n; ++i) {
        // Only the upper triangle, j > i, is listed, so each pair appears once and the diagonal is
        // left out. For 3 fields this gives the pairs (0,1), (0,2) and (1,2); a short or non-array
        // row contributes only what it holds.
        for (std::size_t j = i + 1; j < n && matrix[i].is_array() && j < matrix[i].size(); ++j) {
            pairs.push_back(CorrelationPair{names[i], names[j], NumberOr(matrix[i][j], NAN), NAN});
        }
    }
    // With no pairs, not even the heading is written.
    if (pairs.empty()) {
        return;
    }
    page.Heading(2, "Correlations", "correlations");
    WriteCorrelations(page, names, pairs, false, "Correlations of the fitted fields");
}

void Contingency(HtmlPage& page, const ReportJson& doc) {
    const ReportJson& table = At(doc, "contingency_table");
    if (!table.is_object()) {
        return;
    }
    std::vector<std::string> headers;
    for (const ReportJson& f : At(table, "factors")) {
        headers.push_back(Str(f));
    }
    headers.push_back("probability");
    const ReportJson& cells = At(table, "cells");
    // Cells are ordered through an index array, so the document is left untouched. stable_sort
    // keeps document order among equal probabilities, and a missing probability sorts as 0.
    std::vector<std::size_t> order(cells.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return NumberOr(At(cells[a], "probability"), 0.0) >
               NumberOr(At(cells[b], "probability"), 0.0);
    });
    page.Heading(2, "Contingency table", "contingency");
    HtmlTable out("contingency", "Joint probabilities of the categorical fields, the largest first",
                  headers);
    double rest = 0.0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const ReportJson& cell = cells[order[k]];
        // Cells past the first kMaxCells are not listed, but their probabilities are summed for
        // the note. Example: 80 cells list 50 rows, and the note reports 30 more with their total.
        if (k >= kMaxCells) {
            rest += NumberOr(At(cell, "probability"), 0.0);
            continue;
        }
        std::vector<TableCell> row;
        // One text cell per category, then the probability as the last column, matching the
        // headers.
        for (const ReportJson& c : At(cell, "categories")) {
            row.push_back(TextCell(Str(c)));
        }
        row.push_back(NumberCell(SigText(At(cell, "probability"), 4)));
        out.AddRow(std::move(row));
    }
    if (order.size() > kMaxCells) {
        out.AddNote(std::to_string(order.size() - kMaxCells) + " more cells, together " +
                    FormatSig(rest, 3) + " of the probability (all of them in the JSON results)");
    }
    page.Table(out);
}

} // namespace

// The title uses only the file name of the data path, while the subtitle keeps the whole path.
std::string FitReportHtml(const ReportJson& doc, const std::string& stamp) {
    const std::string data = Str(At(doc, "data"));
    HtmlPage page("mcsim fit: " + std::filesystem::path(data).filename().string(),
                  "Distributions fitted to the fields of " + data, stamp);
    RunFacts(page, doc);
    const ReportJson& fields = At(doc, "fields");
    page.Heading(2, "Fields", "fields-list");
    FieldsTable(page, fields);
    // Up to kOpenSections fields, the sections start open; beyond that they start closed and a
    // note says so.
    const bool open = fields.size() <= kOpenSections;
    if (!open) {
        page.Paragraph(std::to_string(fields.size()) + " fields: each section opens on a click "
                                                       "(its charts are drawn then).",
                       "note");
    }
    // index numbers the sections from 0, matching the links FieldsTable wrote.
    std::size_t index = 0;
    for (const ReportJson& field : fields) {
        FieldSection(page, doc, field, index++, open);
    }
    Correlations(page, doc);
    Contingency(page, doc);
    const HtmlTable warnings = WarningsTable(At(doc, "warnings"));
    // GetNRows counts data rows only, and the warnings heading and table appear only when there is
    // at least one warning.
    if (warnings.GetNRows() > 0) {
        page.Heading(2, "Warnings", "warnings-list");
        page.Table(warnings);
    }
    return page.Finish();
}

} // namespace MCHost
