// The HTML reports without a browser (tests/browser has the tests in one): number formatting,
// the bar and heat-map limits that keep a wide plan's report readable and small, reports built
// from hand-made results documents of a thousand fields and inputs, and, through the built
// command, the example's reports (self-contained, byte-stable for a fixed seed apart from the
// time stamp) and the demo writing both.
#include "hosttestfiles.h"

#include "report/fitreport.h"
#include "report/htmlpage.h"
#include "report/reportparts.h"
#include "report/simreport.h"
#include "report/vlcharts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#ifndef MCSIM_EXE
#error "MCSIM_EXE (the path of the mcsim command) is set by host/CMakeLists.txt"
#endif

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

//! `text` with every `from` replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

//! The report without its time stamps.
std::string WithoutStamp(std::string html) {
    for (std::size_t at = html.find("<time>"); at != std::string::npos;
         at = html.find("<time>", at + 1)) {
        const std::size_t end = html.find("</time>", at);
        if (end == std::string::npos) {
            break;
        }
        html.erase(at + 6, end - at - 6);
    }
    return html;
}

TEST(HtmlReport, NumbersWithSignificantDigits) {
    EXPECT_EQ(FormatSig(1808.6829, 4), "1809");
    EXPECT_EQ(FormatSig(24.928020833, 5), "24.928");
    EXPECT_EQ(FormatSig(0.630491984, 3), "0.63");
    EXPECT_EQ(FormatSig(9.99996, 4), "10");
    EXPECT_EQ(FormatSig(-0.000123456, 3), "-0.000123");
    EXPECT_EQ(FormatSig(2.16e-30, 3), "2.16e-30");
    EXPECT_EQ(FormatSig(1234567.0, 3), "1234567");
    EXPECT_EQ(FormatSig(0.0, 4), "0");
    EXPECT_EQ(FormatSig(-1e-20, 2), "-1e-20");
    EXPECT_EQ(FormatFixed(-0.0001, 2), "0.00");
    EXPECT_EQ(FormatFixed(-902.34146, 2), "-902.34");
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

//! A fit results document of `n` continuous fields with two candidates each.
Json WideFitDocument(std::size_t n) {
    Json doc{
        {"format", "mcsim fit results"},
        {"version", 1},
        {"data", "wide.csv"},
        {"rows_read", 200},
        {"rows_used", 200},
        {"weight_field", nullptr},
        {"total_weight", 200.0},
        {"settings", {{"test", "ad"}, {"choose", nullptr}, {"rank", nullptr}, {"bootstrap", 0}}}};
    Json fields = Json::array();
    Json corr = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
        Json counts = Json::array();
        for (int b = 0; b < 100; ++b) {
            counts.push_back(std::floor(20.0 * std::exp(-0.002 * (b - 50) * (b - 50))));
        }
        Json qq{{"sample", Json::array()}, {"fitted", Json::array()}};
        for (int p = 1; p <= 99; ++p) {
            qq["sample"].push_back(10.0 + 0.05 * p + 0.001 * i);
            qq["fitted"].push_back(10.0 + 0.05 * p);
        }
        const auto candidate = [&](const char* family, int rank, double mean, double sd) {
            return Json{{"family", family},
                        {"rank", rank},
                        {"dropped", false},
                        {"dropped_reason", nullptr},
                        {"parameters",
                         {{{"name", "mean"}, {"value", mean}, {"std_error", 0.1}},
                          {{"name", "stddev"}, {"value", sd}, {"std_error", 0.05}}}},
                        {"statistics",
                         {{"anderson_darling",
                           {{"value", 0.3 * rank},
                            {"p_value", 0.5 / rank},
                            {"p_lower", nullptr},
                            {"p_upper", nullptr}}},
                          {"kolmogorov_smirnov", nullptr},
                          {"chi_square", nullptr}}},
                        {"log_likelihood", -300.0 - rank},
                        {"aic", 604.0 + rank},
                        {"bic", 610.0 + rank},
                        {"plots", {{"qq", qq}}}};
        };
        fields.push_back(
            Json{{"name", "x" + std::to_string(i)},
                 {"level", "continuous"},
                 {"best",
                  {{"family", "Normal"},
                   {"statistic", 0.3},
                   {"p_value", 0.5},
                   {"rule", "A-D"},
                   {"why", "smallest"}}},
                 {"observed", {{"minimum", 7.0}, {"maximum", 13.0}, {"counts", counts}}},
                 {"candidates",
                  {candidate("Normal", 1, 10.0, 1.0), candidate("Lognormal", 2, 10.0, 0.1)}}});
        Json row = Json::array();
        for (std::size_t j = 0; j < n; ++j) {
            row.push_back(i == j ? 1.0 : 0.36 + 0.0001 * static_cast<double>((i * 7 + j * 3) % 97));
        }
        corr.push_back(std::move(row));
    }
    doc["fields"] = std::move(fields);
    doc["correlations"] = std::move(corr);
    doc["contingency_table"] = nullptr;
    doc["warnings"] = Json::array();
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

//! A simulation results document of one target over `n` inputs, every pair correlated.
Json WideSimulationDocument(std::size_t n) {
    Json sensitivity = Json::array();
    Json pairs = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
        const double s = 1.0 / static_cast<double>(i + 1);
        sensitivity.push_back(Json{{"input", "x" + std::to_string(i)},
                                   {"correlation", s},
                                   {"first_order", s * s},
                                   {"delta_negative", -s},
                                   {"delta_positive", 1.1 * s},
                                   {"variance_contribution", s * s},
                                   {"delta_skipped", 0},
                                   {"variance_skipped", 0}});
        for (std::size_t j = i + 1; j < n && j < i + 3; ++j) {
            pairs.push_back(Json{{"first", "x" + std::to_string(i)},
                                 {"second", "x" + std::to_string(j)},
                                 {"plan", 0.5},
                                 {"simulated", 0.49},
                                 {"unreachable", false}});
        }
    }
    Json bins = Json::array();
    for (int b = 0; b < 1000; ++b) {
        bins.push_back(Json{{"lower", b * 0.01},
                            {"upper", (b + 1) * 0.01},
                            {"count", 10.0},
                            {"mean", (b + 0.5) * 0.01}});
    }
    Json target{{"name", "y"},
                {"mean", 5.0},
                {"std_dev", 2.9},
                {"ci", {{"level", 0.95}, {"lower", 4.9}, {"upper", 5.1}}},
                {"min", 0.0},
                {"max", 10.0},
                {"percentiles",
                 {{{"percent", 50.0}, {"value", 5.0}, {"ci_lower", 4.9}, {"ci_upper", 5.1}}}},
                {"percentile_method", "exact"},
                {"histogram", {{"bin_width", 0.01}, {"bins", bins}}},
                {"sensitivity", sensitivity}};
    Json iteration{
        {"index", 0},
        {"varying_input", nullptr},
        {"counts", {{"simulated", 10000}, {"valid", 10000}, {"invalid", 0}, {"filtered", 0}}},
        {"stopped_by_criterion", nullptr},
        {"continuous_targets", {target}},
        {"categorical_targets", Json::array()},
        {"input_correlations", pairs},
        {"contingency_table", nullptr}};
    return Json{{"format", "mcsim simulation results"},
                {"version", 1},
                {"plan", "wide.xml"},
                {"model", "wide.model"},
                {"settings",
                 {{"cases", 10000},
                  {"seed", 1},
                  {"threads", 2},
                  {"threads_requested", 2},
                  {"confidence_level", 0.95},
                  {"tornado_delta_sd", 1.0},
                  {"contribution_to_variance", true}}},
                {"status", "completed"},
                {"iterations", {iteration}},
                {"warnings", Json::array()},
                {"model_errors", {{"count", 0}, {"first", nullptr}}}};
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

TEST(HtmlReport, ReportDocumentKeepsTheStrongestPairsOfAWidePlan) {
    SimulationReport report;
    report.fvIterations.resize(2);
    for (int i = 0; i < 100; ++i) {
        for (int j = i + 1; j < 100; ++j) {
            const double r = (i == 3 && j == 50) ? -0.99 : 0.001 * ((i * 31 + j) % 500);
            report.fvIterations[0].fvCorrelations.push_back(
                ReportCorrelation{"x" + std::to_string(i), "x" + std::to_string(j), r, r + 0.01});
        }
    }
    report.fvIterations[1].fvCorrelations = {ReportCorrelation{"a", "b", 0.5, 0.49}};
    const Json doc = SimulationReportDocument(report);
    const Json& wide = doc.at("iterations")[0];
    EXPECT_EQ(wide.at("input_correlations").size(), kStrongPairs);
    EXPECT_EQ(wide.at("correlated_inputs"), 100);
    EXPECT_EQ(wide.at("correlated_pairs"), 4950);
    EXPECT_EQ(wide.at("input_correlations")[0].at("first"), "x3");
    EXPECT_DOUBLE_EQ(wide.at("input_correlations")[0].at("plan").get<double>(), -0.99);
    EXPECT_EQ(doc.at("iterations")[1].at("input_correlations").size(), 1u);
    EXPECT_FALSE(doc.at("iterations")[1].contains("correlated_inputs"));
    // The report is left whole for the JSON results.
    EXPECT_EQ(report.fvIterations[0].fvCorrelations.size(), 4950u);
    const std::string html = SimulationReportHtml(doc, SimulationCharts{}, "stamp");
    EXPECT_NE(html.find("The 30 strongest of 4950 pairs"), std::string::npos);
    EXPECT_NE(html.find("100 inputs: too many for a heat map"), std::string::npos);
}

//! Runs mcsim with `args`, standard error to a file of `dir`.
hosttest::CommandRun Mcsim(const std::vector<std::string>& args, const hosttest::TempDir& dir) {
    return hosttest::RunMcsim(args, dir.File("stderr.txt"));
}

TEST(McsimReport, ExampleReportsAreSelfContainedAndByteStable) {
    hosttest::TempDir dir;
    const std::string data = std::string(MCSIM_EXAMPLES_DIR) + "/data/sales.csv";
    const std::string model = std::string(MCSIM_EXAMPLES_DIR) + "/models/profit.model";
    std::string fit[2];
    std::string sim[2];
    for (int k = 0; k < 2; ++k) {
        const std::string plan = dir.File("plan" + std::to_string(k) + ".xml");
        const std::string fitReport = dir.File("fit" + std::to_string(k) + ".html");
        const std::string simReport = dir.File("sim" + std::to_string(k) + ".html");
        hosttest::CommandRun run = Mcsim({"fit", data, "--crosstabs", "--threads", "2", "-o", plan,
                                          "--model", model, "--report", fitReport},
                                         dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("report written to " + fitReport), std::string::npos);
        run = Mcsim({"simulate", plan, "--cases", "3000", "--seed", "7", "--threads", "2",
                     "--tornado-delta", "1", "--report", simReport},
                    dir);
        ASSERT_EQ(run.status, 0) << run.err;
        fit[k] = hosttest::ReadFile(fitReport);
        sim[k] = hosttest::ReadFile(simReport);
    }
    for (const std::string* html : {&fit[0], &sim[0]}) {
        EXPECT_EQ(html->rfind("<!DOCTYPE html>", 0), 0u);
        EXPECT_NE(html->find("Content-Security-Policy\" content=\"default-src 'none'"),
                  std::string::npos);
        EXPECT_EQ(html->find("<script src"), std::string::npos);
        EXPECT_EQ(html->find("<link"), std::string::npos);
        EXPECT_EQ(html->find("sourceMappingURL"), std::string::npos);
        EXPECT_NE(html->find("vega-lite"), std::string::npos);
        EXPECT_EQ(Count(*html, "<time>"), 1u);
    }
    // The plan paths differ between the two runs; everything else is the same.
    const auto same = [](std::string html, int k) {
        html = WithoutStamp(html);
        return ReplaceAll(html, "plan" + std::to_string(k) + ".xml", "plan.xml");
    };
    EXPECT_TRUE(same(fit[0], 0) == same(fit[1], 1)) << "the fit reports differ";
    EXPECT_TRUE(same(sim[0], 0) == same(sim[1], 1)) << "the simulation reports differ";
}

TEST(McsimReport, AReportIsRefusedWhereItWouldReplaceAnotherOutput) {
    hosttest::TempDir dir;
    const std::string data = std::string(MCSIM_EXAMPLES_DIR) + "/data/sales.csv";
    const std::string out = dir.File("out.json");
    const hosttest::CommandRun run = Mcsim({"fit", data, "--json", out, "--report", out}, dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--report " + out + ": this file is written by --json already"),
              std::string::npos)
        << run.err;
    const hosttest::CommandRun folder = Mcsim({"fit", data, "--report", dir.Path().string()}, dir);
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("this is a folder"), std::string::npos) << folder.err;
}

TEST(McsimReport, TheDemoWritesBothReportsNextToItsPlan) {
    hosttest::TempDir dir;
    const std::string folder = dir.File("demo");
    const hosttest::CommandRun run =
        Mcsim({"demo", "--dir", folder, "--cases", "2000", "--examples", MCSIM_EXAMPLES_DIR}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"/fit_report.html", "/simulation_report.html"}) {
        const std::string html = hosttest::ReadFile(folder + name);
        EXPECT_GT(html.size(), 100000u) << name;
        EXPECT_NE(run.out.find(folder + name), std::string::npos) << name;
    }
    EXPECT_NE(hosttest::ReadFile(folder + "/simulation_report.html").find("margin_band"),
              std::string::npos);
}

} // namespace
