// End-to-end runs of `mcsim fit` through the built command on the bundled example data and on
// broken inputs: exit status, what reaches standard output, and the one-line messages.
#include "hosttestfiles.h"

#include "mctestfixtures.h"
#include "mctolerance.h"
#include "report/htmlpage.h"
#include "simulation_common/mcplanxmlhandler.h"
#include "simulation_common/spcsettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#ifndef MCSIM_EXE
#error "MCSIM_EXE (the path of the mcsim command) is set by host/CMakeLists.txt"
#endif

namespace {

const std::string kSales = std::string(MCSIM_EXAMPLES_DIR) + "/data/sales.csv";
const std::string kFittingSample =
    std::string(MCSIM_EXAMPLES_DIR) + "/../tests/distribution_fitting/data/fitting_sample.csv";

using hosttest::CommandRun;

//! The plan that `mcsim fit -o` wrote to `path`, read back.
MCMCSP_800::SPCSettings ReadPlan(const std::string& path) {
    MCMCSP_800::SPCSettings read;
    MCMCSP_800::SPCSettings* pRead = &read;
    MCMCSP_800::MCPlanXMLHandler handler;
    EXPECT_TRUE(handler.ParsePlanFile(hosttest::ReadFile(path), pRead));
    return read;
}

//! The text `mcsim fit --crosstabs` prints for the example data: every field, and the rows
//! read and those with a value in every field (400 and 384, counted in the file).
void CheckExampleFitText(const std::string& out) {
    for (const char* header :
         {"unit_price  (continuous)", "unit_cost  (continuous)", "volume  (continuous)",
          "returns  (ordinal", "satisfaction  (ordinal", "region  (categorical",
          "channel  (categorical", "store  (categorical", "correlations",
          "contingency table of the categorical fields"}) {
        EXPECT_NE(out.find(std::string("\n") + header), std::string::npos) << header;
    }
    EXPECT_NE(out.find("400 rows read, 384 used"), std::string::npos) << out.substr(0, 200);
}

//! The plan of the example data with the profit model recorded.
void CheckExamplePlan(const hosttest::TempDir& dir, const std::string& plan) {
    const MCMCSP_800::SPCSettings read = ReadPlan(plan);
    ASSERT_EQ(read.GetSimulationInput().size(), 8u);
    for (const auto& input : read.GetSimulationInput()) {
        EXPECT_EQ(input.GetDistElementSize(), 1u) << input.GetVarName();
    }
    ASSERT_NE(read.GetSimInput("region"), nullptr);
    EXPECT_EQ(read.GetSimInput("region")->GetFinalDistType(), MCSPConst::kDistCategorical);
    std::vector<MCMCSP_800::SPCSettings::ModelFileTarget> targets;
    read.GetModelTargets(targets);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].fName, "profit");
    EXPECT_EQ(targets[1].fMeasurementLevel, MCSPConst::kLevelCategorical);
    // The model is recorded relative to the plan's folder.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir.Path()) / read.GetModelFile()))
        << read.GetModelFile();
    EXPECT_EQ(read.GetCrstabsFactors(), (std::vector<std::string>{"region", "channel", "store"}));
}

//! The cells of a table row that shows `values` side by side.
std::string Cells(const std::vector<std::string>& values) {
    std::string row;
    for (const std::string& v : values) {
        row += "<td>" + v + "</td>";
    }
    return row;
}

//! The rows of the reports' tables that must show the numbers of the --json documents: each
//! fitted candidate's ln L, AIC and BIC, each continuous target's mean and percentiles with
//! their intervals.
std::vector<std::string> RowsOfTheDocuments(const std::string& fitJson,
                                            const std::string& simJson) {
    using MCHost::SigText;
    std::vector<std::string> rows;
    const auto fit = MCHost::ReportJson::parse(fitJson);
    for (const MCHost::ReportJson& field : fit["fields"]) {
        for (const MCHost::ReportJson& c : field.value("candidates", MCHost::ReportJson::array())) {
            if (!c["dropped"].get<bool>()) {
                rows.push_back(
                    Cells({MCHost::FixedText(c["log_likelihood"], 2),
                           MCHost::FixedText(c["aic"], 2), MCHost::FixedText(c["bic"], 2)}));
            }
        }
    }
    const auto sim = MCHost::ReportJson::parse(simJson);
    for (const MCHost::ReportJson& t : sim["iterations"][0]["continuous_targets"]) {
        rows.push_back(Cells(
            {SigText(t["mean"], 5), SigText(t["ci"]["lower"], 5), SigText(t["ci"]["upper"], 5)}));
        for (const MCHost::ReportJson& p : t["percentiles"]) {
            rows.push_back(Cells(
                {SigText(p["value"], 5), SigText(p["ci_lower"], 5), SigText(p["ci_upper"], 5)}));
        }
    }
    return rows;
}

//! `html` without the text of its one time stamp.
std::string WithoutStamp(std::string html) {
    const std::size_t at = html.find("<time>");
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(html.find("<time>", at + 1), std::string::npos);
    return at == std::string::npos ? html : html.erase(at, html.find("</time>") - at);
}

// The example fitted and its plan simulated twice: the text, the plan, and self-contained
// reports that are the same bytes apart from their time stamps.
TEST(McsimFit, ExampleWritesAPlanAndByteStableReports) {
    hosttest::TempDir dir;
    const std::string plan = dir.File("plan.xml");
    const std::string stats = dir.File("fit.xml");
    const std::string fitReport = dir.File("fit.html");
    const std::string simReport = dir.File("sim.html");
    std::vector<std::string> reports;
    for (int k = 0; k < 2; ++k) {
        const CommandRun run = hosttest::RunIn(
            dir, {"fit", kSales, "--crosstabs", "--threads", "2", "-o", plan, "--fit-stats", stats,
                  "--model", std::string(MCSIM_EXAMPLES_DIR) + "/models/profit.model", "--targets",
                  "profit,margin_band", "--report", fitReport, "--json", dir.File("fit.json")});
        ASSERT_EQ(run.status, 0) << run.err;
        // Standard error is not a terminal here: no progress bar, no noise.
        EXPECT_EQ(run.err, "");
        if (k == 0) {
            // The outputs and the captured standard error: no temporary file is left.
            EXPECT_EQ(dir.Count(), 5u);
            CheckExampleFitText(run.out);
            CheckExamplePlan(dir, plan);
            EXPECT_NE(hosttest::ReadFile(stats).find("<FitStats"), std::string::npos);
            EXPECT_NE(run.out.find("report written to " + fitReport), std::string::npos);
        }
        const CommandRun sim = hosttest::RunIn(
            dir, {"simulate", plan, "--cases", "3000", "--seed", "7", "--threads", "2",
                  "--tornado-delta", "1", "--report", simReport, "--json", dir.File("sim.json")});
        ASSERT_EQ(sim.status, 0) << sim.err;
        reports.push_back(hosttest::ReadFile(fitReport));
        reports.push_back(hosttest::ReadFile(simReport));
    }
    for (const std::string& html : reports) {
        EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
        EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none'"),
                  std::string::npos);
        for (const char* part : {"<script src", "<link", "sourceMappingURL"}) {
            EXPECT_EQ(html.find(part), std::string::npos) << part;
        }
        EXPECT_NE(html.find("vega-lite"), std::string::npos);
    }
    // The tables show the numbers of the --json documents.
    const std::vector<std::string> rows = RowsOfTheDocuments(
        hosttest::ReadFile(dir.File("fit.json")), hosttest::ReadFile(dir.File("sim.json")));
    EXPECT_GT(rows.size(), 10u);
    for (const std::string& row : rows) {
        EXPECT_NE((reports[0] + reports[1]).find(row), std::string::npos) << row;
    }
    EXPECT_TRUE(WithoutStamp(reports[0]) == WithoutStamp(reports[2])) << "the fit reports differ";
    EXPECT_TRUE(WithoutStamp(reports[1]) == WithoutStamp(reports[3])) << "the simulation reports";
}

//! 40 rows of prices with decimal commas, separated from a region by semicolons.
std::string SemicolonData() {
    std::string text = "price;region\n";
    for (int i = 0; i < 40; ++i) {
        text += std::to_string(10 + i % 7) + "," + std::to_string(i % 10) + ";" +
                (i % 3 == 0 ? "north" : "south") + "\n";
    }
    return text;
}

//! 60 rows of 25 continuous fields.
std::string WideData() {
    std::string text = "x0";
    for (int c = 1; c < 25; ++c) {
        text += ",x" + std::to_string(c);
    }
    for (int r = 0; r < 60; ++r) {
        for (int c = 0; c < 25; ++c) {
            text += (c ? "," : "\n") + std::to_string((r * (c + 3)) % 17 + 0.013 * r + 0.5 * c);
        }
    }
    return text + "\n";
}

// The inputs that once misled the report of the fit diagnostics: values near 10^6 that six
// digits cannot tell apart, a sample whose Uniform and Triangular end at its extremes (their A²
// over the values inside, never negative), under-dispersed counts (no negative binomial), rates
// named as rates, table p-values as bounds, and a reason for every dropped candidate.
std::string DiagnosticsData() {
    std::string text = "x,c\n";
    const int counts[] = {0, 1, 1, 2, 2, 2, 3, 3, 4, 5};
    for (int i = 0; i < 1000; ++i) {
        text += (i < 300 ? "1000000.1" : (i < 700 ? "1000000.5" : "1000000.9")) + std::string(",") +
                std::to_string(counts[i % 10]) + "\n";
    }
    return text;
}

//! One run that succeeds and the texts its standard output and error must (not) hold.
struct TextRun {
    const char* fName;
    std::string data;                     //!< text of the data file "@"; "" the example file
    std::vector<std::string> args;        //!< after `mcsim`
    std::vector<std::string> out;         //!< in standard output
    std::vector<std::string> notOut = {}; //!< not in standard output
    std::string err = "";                 //!< in standard error; "" none at all
};

class McsimFitText : public ::testing::TestWithParam<TextRun> {};

TEST_P(McsimFitText, PrintsWhatTheOptionsAsk) {
    const TextRun& c = GetParam();
    hosttest::TempDir dir;
    const std::string path = c.data.empty() ? kSales : dir.Write("in.csv", c.data);
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        args.push_back(a == "@" ? path : a[0] == '@' ? dir.File(a.substr(1)) : a);
    }
    const CommandRun run = hosttest::RunIn(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    // A plan written reads back, each simulated field with its distribution.
    if (std::filesystem::exists(dir.File("plan.xml"))) {
        const MCMCSP_800::SPCSettings plan = ReadPlan(dir.File("plan.xml"));
        for (const auto& input : plan.GetSimulationInput()) {
            EXPECT_EQ(input.GetDistElementSize(), 1u) << input.GetVarName();
        }
    }
    for (const std::string& part : c.out) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    }
    for (const std::string& part : c.notOut) {
        EXPECT_EQ(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    }
    EXPECT_TRUE(c.err.empty() ? run.err.empty() : run.err.find(c.err) != std::string::npos)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, McsimFitText,
    ::testing::Values(
        TextRun{"WeightLevelsAndFieldChoice",
                "",
                {"fit", "@", "--fields", "unit_price,returns", "--weight", "satisfaction",
                 "--level", "returns=continuous", "--cases", "1e2"},
                {"fitted 2 fields", "100 rows read", "total weight", "\nreturns  (continuous)"},
                {"\nregion"}},
        TextRun{"SeparatorFound",
                SemicolonData(),
                {"fit", "@"},
                {"(separator ';', found in its first rows)", "\nprice  (categorical"},
                {},
                "cells such as '10,0' are read as text; give --decimal-comma"},
        // Commas in a quoted cell and commas that split the rows but not the header unevenly
        // do not make the comma the separator.
        TextRun{"PipeSeparatorFound",
                "name|n\nSmith, J|1\n\"a,b\"|2\nLee, K|3\n",
                {"fit", "@"},
                {"(separator '|', found in its first rows)", "\nn  (ordinal"}},
        TextRun{"DecimalCommas",
                SemicolonData(),
                {"fit", "@", "--decimal-comma"},
                {"\nprice  (continuous)"}},
        TextRun{"WideDataGetsALinePerField",
                WideData(),
                {"fit", "@"},
                {"25 fields, a line each", "correlations: 300 pairs"},
                {"ranked candidates"}},
        TextRun{"WideDataInDetail", WideData(), {"fit", "@", "--details"}, {"ranked candidates"}},
        TextRun{"DiagnosticsAndDropReasons",
                DiagnosticsData(),
                {"fit", "@"},
                {"Uniform      min = 1000000.1, max = 1000000.9   A-D 154.5",
                 "lnL missing: the density is 0 at a sample value", ", rate = ", "(p < 0.005)",
                 "Beta         a value lies outside the family's support",
                 "Negbinomial  variance not above the mean", "; pooled ", "lnL -"},
                {"A-D -"}},
        // tier is ordinal with fractional values: no distribution fits it.
        TextRun{"AFieldWithoutAFitIsLeftOutOfThePlan",
                "",
                {"fit", kFittingSample, "-o", "@plan.xml"},
                {},
                {},
                "field 'tier'; the plan leaves it out"}),
    mctest::ByName());

struct BadRun {
    const char* fName;
    std::string data;                 //!< the data; "" the example file, "@NAME" a path
    std::vector<std::string> options; //!< after `fit FILE`; "@NAME" is the file NAME of the test
    const char* what;                 //!< words of the message on standard error
    std::string model = "";           //!< a model file to record in a plan, "" none
    int status = 1;                   //!< exit status: 1 bad input, 2 usage error
};

//! Options misused on the example file: found before the data is read (`status` 2), or
//! options the example data does not fit (1).
BadRun Usage(const char* name, std::vector<std::string> options, const char* what, int status = 2) {
    return BadRun{name, "", std::move(options), what, "", status};
}
BadRun Bad(const char* name, std::vector<std::string> options, const char* what) {
    return Usage(name, std::move(options), what, 1);
}
//! A model recorded in the plan of the example file.
BadRun WithModel(const char* name, const char* model, std::vector<std::string> options,
                 const char* what) {
    return BadRun{name, "", std::move(options), what, model};
}

class McsimFitErrors : public ::testing::TestWithParam<BadRun> {};

TEST_P(McsimFitErrors, OneMessageAndFailure) {
    const BadRun& c = GetParam();
    hosttest::TempDir dir;
    const std::string path = c.data.empty()     ? kSales
                             : c.data[0] == '@' ? dir.File(c.data.substr(1))
                                                : dir.Write("in.csv", c.data);
    std::vector<std::string> args = {"fit", path};
    for (const std::string& option : c.options) {
        args.push_back(option[0] == '@' ? dir.File(option.substr(1)) : option);
    }
    if (!c.model.empty()) {
        args.insert(args.end(),
                    {"-o", dir.File("plan.xml"), "--model", dir.Write("m.model", c.model)});
    }
    const auto before = hosttest::Snapshot(dir);
    hosttest::ExpectOneMessage(hosttest::RunIn(dir, args), c.status, c.what);
    EXPECT_EQ(hosttest::Snapshot(dir), before) << "an input changed or an output was left";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, McsimFitErrors,
    ::testing::Values(
        BadRun{"MissingFile", "@absent.csv", {}, "absent.csv: cannot open the data file"},
        BadRun{"MalformedRow", "a,b\n1,2\n3\n", {}, "in.csv:3: the row has 1 fields"},
        BadRun{"HeaderOnly", "a,b\n", {}, "no data rows"},
        Bad("TextWeight", {"--weight", "region"}, "holds text"),
        Bad("CategoricalWeight", {"--weight", "returns", "--level", "returns=categorical"},
            "is categorical"),
        Bad("TextAsContinuous", {"--level", "store=continuous"}, "can only be categorical"),
        Bad("WeightFitted", {"--fields", "unit_price", "--factors", "region", "--weight", "region"},
            "frequency weight"),
        WithModel("ModelUnknownName", "a = unit_prise * 2\n", {},
                  "m.model:1: unknown name 'unit_prise'"),
        WithModel("ModelUnknownTarget", "a = unit_price * 2\n", {"--targets", "zz"},
                  "does not define"),
        BadRun{"OneFieldHeaderHoldingAnotherSeparator",
               "a;b\n1,5;2\n",
               {"--delimiter", ","},
               "the row has 2 fields, the header has 1; the header reads as one field holding "
               "';': if that separates the fields, give --delimiter ';'"},
        Bad("FilterOfAnUnfittedField", {"--fields", "unit_price", "--exclude", "volume=Normal"},
            "name field 'volume', which is not among the fitted fields"),
        Bad("NoFamilyLeft", {"--fields", "returns", "--families", "Normal"},
            "leave field 'returns' no candidate family"),
        Usage("ModelWithoutPlan", {"--model", "m.model"}, "add -o PLAN.xml"),
        Usage("BadLevel", {"--level", "store=fuzzy"}, "--level store=fuzzy"),
        Usage("BinsOutOfRange", {"--bins", "1"},
              "--bins: 1 is out of range; expected a whole number from 2 to 100000"),
        Usage("DecimalCommaAndCommaSeparator", {"--decimal-comma", "--delimiter", ","},
              "--decimal-comma: the comma cannot be the decimal mark and the separator"),
        BadRun{"PlanOverTheData",
               "a,b\n1,2\n",
               {"-o", "@in.csv"},
               "in.csv: this is the data file; choose another output file",
               "",
               2},
        Usage("TwoOutputsOneFile", {"-o", "@p.xml", "--fit-stats", "@p.xml"},
              "p.xml: this file is written by -o already"),
        Usage("ReportOverTheJson", {"--json", "@o.json", "--report", "@o.json"},
              "o.json: this file is written by --json already"),
        Usage("ReportIntoAFolder", {"--report", "@"}, "this is a folder"),
        Usage("UnknownFamily", {"--families", "unit_price=Gauss"}, "unknown family 'Gauss'"),
        Usage("UnknownRule", {"--choose", "lnl"}, "--choose lnl: expected ad, ks, aic"),
        Usage("SeedWithoutBootstrap", {"--seed", "3"}, "add --bootstrap N"),
        Usage("RuleWithoutItsStatistic", {"--rank", "ks"}, "--rank ks needs --test ks")),
    mctest::ByName());

// --json, the choices and the bootstrap: the plan takes what --choose and --empirical-below
// say, the document says why and carries every candidate, the filters leave out what they name,
// and the bootstrap gives the same document with one thread or two.
TEST(McsimFit, JsonChoicesAndBootstrap) {
    hosttest::TempDir dir;
    const std::string data =
        std::string(MCSIM_EXAMPLES_DIR) + "/../tests/distribution_fitting/data/gof_nile.csv";
    const auto fit = [&](const std::vector<std::string>& extra, const std::string& json) {
        std::vector<std::string> args = {"fit", data, "--json", dir.File(json)};
        args.insert(args.end(), extra.begin(), extra.end());
        const CommandRun run = hosttest::RunIn(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
        return nlohmann::json::parse(hosttest::ReadFile(dir.File(json)));
    };
    // AIC prefers the Gamma of the Nile flows (A², the default, the LogNormal).
    const auto byAic = fit({"--choose", "aic", "--exclude", "volume=Uniform"}, "aic.json");
    const auto& field = byAic["fields"][0];
    EXPECT_EQ(field["best"]["family"], "Gamma");
    EXPECT_EQ(field["best"]["rule"], "AIC");
    for (const auto& c : field["candidates"]) {
        EXPECT_NE(c["family"], "Uniform");
        if (c["family"] == "Gamma") {
            EXPECT_EQ(c["parameters"][1]["name"], "rate");
            EXPECT_GT(c["parameters"][1]["std_error"].get<double>(), 0.0);
            EXPECT_EQ(c["plots"]["qq"]["sample"].size(), 99u);
        }
        if (c["family"] == "Beta") {
            EXPECT_EQ(c["dropped_reason"], "a value lies outside the family's support");
        }
    }

    // The LogNormal's p-value 0.2 is below 0.3: the plan takes the observed distribution.
    const std::string plan = dir.File("plan.xml");
    const auto fallback = fit({"--empirical-below", "0.3", "-o", plan}, "e.json");
    EXPECT_TRUE(fallback["fields"][0]["best"]["empirical_fallback"].get<bool>());
    const MCMCSP_800::SPCSettings read = ReadPlan(plan);
    EXPECT_EQ(read.GetSimInput("volume")->GetFinalDistType(), MCSPConst::kDistEmpirical);

    const auto one = fit({"--bootstrap", "40", "--seed", "7", "--threads", "1"}, "b1.json");
    const auto two = fit({"--bootstrap", "40", "--seed", "7", "--threads", "2"}, "b2.json");
    EXPECT_EQ(one, two);
    for (const auto& c : one["fields"][0]["candidates"]) {
        if (c["family"] == "Gamma") {
            EXPECT_EQ(c["bootstrap_replicates"], 40);
            const double shape = c["parameters"][0]["value"];
            EXPECT_LT(c["parameters"][0]["bootstrap_lower"].get<double>(), shape);
            EXPECT_GT(c["parameters"][0]["bootstrap_upper"].get<double>(), shape);
            EXPECT_FALSE(c["statistics"]["anderson_darling"]["bootstrap_p_value"].is_null());
        }
    }
}

} // namespace
