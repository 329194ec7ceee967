// The HTML reports without a browser (tests/browser has the tests in one): number formatting,
// the bar and heat-map limits that keep a wide plan's report readable and small, and reports
// built from hand-made results documents of a thousand fields and inputs. The example's reports
// through the command are checked in mcsim_fit_test.cpp.
#include "report/fitreport.h"
#include "report/htmlpage.h"
#include "report/reportparts.h"
#include "report/simreport.h"
#include "report/vlcharts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace MCHost;
using Json = nlohmann::ordered_json;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(HtmlReport, NumbersWithSignificantDigits) {
    EXPECT_EQ(FormatSig(1808.6829, 4), "1809");
    EXPECT_EQ(FormatSig(0.630491984, 3), "0.63");
    EXPECT_EQ(FormatSig(9.99996, 4), "10");
    EXPECT_EQ(FormatSig(-0.000123456, 3), "-0.000123");
    EXPECT_EQ(FormatSig(2.16e-30, 3), "2.16e-30");
    EXPECT_EQ(FormatSig(1234567.0, 3), "1234567");
    EXPECT_EQ(FormatSig(0.0, 4), "0");
    EXPECT_EQ(FormatFixed(-0.0001, 2), "0.00");
    EXPECT_EQ(SigText(Json(nullptr), 4), kNoValue);
    EXPECT_EQ(PercentText(Json(0.15175)), "15.2\u00a0%");
    EXPECT_DOUBLE_EQ(RoundSig(0.0026041666666666665, 4), 0.002604);
    EXPECT_EQ(HtmlEscape("a<b & \"c\""), "a&lt;b &amp; &quot;c&quot;");
    EXPECT_EQ(ScriptJson(Json{{"t", "</script><!--"}}), "{\"t\":\"\\u003c/script>\\u003c!--\"}");
}

TEST(HtmlReport, BarChartsKeepThirtyBarsAndSumTheRest) {
    std::vector<std::string> labels;
    std::vector<double> values;
    for (int i = 0; i < 100; ++i) {
        labels.push_back("k" + std::to_string(i));
        values.push_back(i + 1.0);
    }
    const ChartBars bars = CapBars(labels, values, kMaxBars, "categories");
    ASSERT_EQ(bars.fvLabels.size(), kMaxBars + 1);
    EXPECT_EQ(bars.fvLabels.front(), "k99");
    EXPECT_EQ(bars.fvLabels.back(), "other (70 categories)");
    EXPECT_EQ(bars.fNOther, 70u);
    EXPECT_DOUBLE_EQ(bars.fvValues.back(), 70.0 * 71.0 / 2.0);
    // One more than the limit needs no "other" bar.
    labels.resize(kMaxBars + 1);
    values.resize(kMaxBars + 1);
    EXPECT_EQ(CapBars(labels, values, kMaxBars, "categories").fNOther, 0u);
}

//! A fit results document of `n` continuous fields with two candidates each, all pairs
//! correlated: the parts the report draws (it reads what is missing as null).
Json WideFitDocument(std::size_t n) {
    Json counts = Json::array();
    Json qq{{"sample", Json::array()}, {"fitted", Json::array()}};
    for (int b = 0; b < 100; ++b) {
        counts.push_back(std::floor(20.0 * std::exp(-0.002 * (b - 50) * (b - 50))));
        qq["sample"].push_back(10.0 + 0.05 * b);
        qq["fitted"].push_back(10.0 + 0.05 * b + 0.001);
    }
    const auto candidate = [&](const char* family, int rank, double mean, double sd) {
        return Json{{"family", family},
                    {"rank", rank},
                    {"parameters",
                     {{{"name", "mean"}, {"value", mean}, {"std_error", 0.1}},
                      {{"name", "stddev"}, {"value", sd}, {"std_error", 0.05}}}},
                    {"aic", 604.0 + rank},
                    {"plots", {{"qq", qq}}}};
    };
    Json doc{{"format", "mcsim fit results"}, {"fields", Json::array()}, {"correlations", {}}};
    for (std::size_t i = 0; i < n; ++i) {
        doc["fields"].push_back(
            Json{{"name", "x" + std::to_string(i)},
                 {"level", "continuous"},
                 {"best", {{"family", "Normal"}, {"statistic", 0.3}, {"p_value", 0.5}}},
                 {"observed", {{"minimum", 7.0}, {"maximum", 13.0}, {"counts", counts}}},
                 {"candidates",
                  {candidate("Normal", 1, 10.0, 1.0), candidate("Lognormal", 2, 10.0, 0.1)}}});
        Json row = Json::array();
        for (std::size_t j = 0; j < n; ++j) {
            row.push_back(i == j ? 1.0 : 0.36 + 0.0001 * static_cast<double>((i * 7 + j * 3) % 97));
        }
        doc["correlations"].push_back(std::move(row));
    }
    return doc;
}

TEST(HtmlReport, FitReportOfAThousandFieldsStaysSmallAndFoldsItsSections) {
    const std::string html = FitReportHtml(WideFitDocument(1000), "2024-01-01 00:00 UTC");
    EXPECT_LT(html.size(), 10u << 20);
    EXPECT_EQ(Count(html, "<details class=\"section\" id=\"field-"), 1000u);
    EXPECT_EQ(Count(html, "<details class=\"section\" id=\"field-0\" open>"), 0u);
    // No heat map of a thousand inputs: the strongest pairs instead.
    EXPECT_EQ(Count(html, "\"scheme\":\"redblue\""), 0u);
    EXPECT_NE(html.find("The 30 strongest of 499500 pairs"), std::string::npos);
    // Two charts per field: the histogram with its densities, the Q-Q plot.
    EXPECT_EQ(Count(html, "<div class=\"chart\""), 2000u);

    const std::string narrow = FitReportHtml(WideFitDocument(5), "2024-01-01 00:00 UTC");
    EXPECT_EQ(Count(narrow, "<details class=\"section\" id=\"field-0\" open>"), 1u);
    EXPECT_EQ(Count(narrow, "\"scheme\":\"redblue\""), 1u);
    // The ranking table shows the document's numbers.
    EXPECT_NE(narrow.find("<td>605.00</td>"), std::string::npos);
    EXPECT_NE(narrow.find("mean 10 \u00b1 0.1, stddev 1 \u00b1 0.05"), std::string::npos);
}

//! A simulation results document of one target over `n` inputs, every pair correlated: the
//! parts the report draws.
Json WideSimulationDocument(std::size_t n) {
    Json target{{"name", "y"},
                {"mean", 5.0},
                {"ci", {{"level", 0.95}, {"lower", 4.9}, {"upper", 5.1}}},
                {"histogram", {{"bin_width", 0.01}, {"bins", Json::array()}}},
                {"sensitivity", Json::array()}};
    for (int b = 0; b < 1000; ++b) {
        target["histogram"]["bins"].push_back(Json{{"lower", b * 0.01},
                                                   {"upper", (b + 1) * 0.01},
                                                   {"count", 10.0},
                                                   {"mean", (b + 0.5) * 0.01}});
    }
    Json pairs = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
        const double s = 1.0 / static_cast<double>(i + 1);
        target["sensitivity"].push_back(Json{{"input", "x" + std::to_string(i)},
                                             {"correlation", s},
                                             {"first_order", s * s},
                                             {"delta_negative", -s},
                                             {"delta_positive", 1.1 * s},
                                             {"variance_contribution", s * s}});
        for (std::size_t j = i + 1; j < n && j < i + 3; ++j) {
            pairs.push_back(Json{{"first", "x" + std::to_string(i)},
                                 {"second", "x" + std::to_string(j)},
                                 {"plan", 0.5},
                                 {"simulated", 0.49}});
        }
    }
    return Json{
        {"format", "mcsim simulation results"},
        {"settings", {{"tornado_delta_sd", 1.0}, {"contribution_to_variance", true}}},
        {"iterations", {{{"continuous_targets", {target}}, {"input_correlations", pairs}}}}};
}

TEST(HtmlReport, SimulationReportOfAThousandInputsDrawsThirtyBarsEach) {
    const std::string html =
        SimulationReportHtml(WideSimulationDocument(1000), SimulationCharts{}, "stamp");
    EXPECT_LT(html.size(), 10u << 20);
    // First-order indices and contributions: 30 bars and the rest summed (each chart names its
    // bars in its data and in their order).
    EXPECT_EQ(Count(html, "\"x29\",\"other (970 inputs)\""), 4u);
    // The tornado: the 30 largest swings.
    EXPECT_NE(html.find("the 30 largest swings of 1000"), std::string::npos);
    EXPECT_EQ(Count(html, "\"scheme\":\"redblue\""), 0u);
    EXPECT_NE(html.find("The 30 strongest of 1997 pairs"), std::string::npos);
    // Every input is in the (folded) table of measures.
    EXPECT_NE(html.find("the measures of all 1000 inputs"), std::string::npos);

    const std::string narrow =
        SimulationReportHtml(WideSimulationDocument(4), SimulationCharts{}, "stamp");
    EXPECT_EQ(Count(narrow, "\"scheme\":\"redblue\""), 2u); // the plan's and the simulated
    EXPECT_NE(narrow.find("<td>5</td><td>4.9</td><td>5.1</td>"), std::string::npos);
}

} // namespace
