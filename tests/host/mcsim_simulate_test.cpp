// End-to-end runs of `mcsim simulate` and `mcsim demo` through the built command on the
// bundled examples: the JSON document, the case file and the text report one run writes,
// reproducibility, signals, and broken inputs (one message, exit status 1 or 2, no output).
//
// examples/plans/demand_plan.xml: unit_margin ~ Normal(8, 2) and profit = revenue - 12 * units
// with E[units] = 1100, so E[profit] = E[revenue] - 13200. Statistical checks allow 5 standard
// errors (a false failure about once in 1.7 million runs per check, and the seed is fixed).
#include "hosttestfiles.h"

#include "mctestfixtures.h"
#include "mctolerance.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef MCSIM_EXE
#error "MCSIM_EXE (the path of the mcsim command) is set by host/CMakeLists.txt"
#endif

namespace {

using Json = nlohmann::json;
using hosttest::CommandRun;
using Edits = std::vector<std::pair<std::string, std::string>>;

const std::string kExamples = MCSIM_EXAMPLES_DIR;
const std::string kPlan = kExamples + "/plans/demand_plan.xml";
const std::string kModel = kExamples + "/models/demand.model";

//! The example plan with its model named by an absolute path (so the copy may live anywhere)
//! and each `from` text replaced by its `to`.
std::string DemandPlan(const Edits& edits = {}) {
    std::string plan = hosttest::ReadFile(kPlan);
    Edits all{{"file=\"../models/demand.model\"", "file=\"" + kModel + "\""}};
    all.insert(all.end(), edits.begin(), edits.end());
    for (const auto& [from, to] : all) {
        const std::size_t at = plan.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            plan.replace(at, from.size(), to);
        }
    }
    return plan;
}

//! The entry of `list` whose `key` is `name`.
const Json& Named(const Json& list, const std::string& name, const char* key = "name") {
    for (const Json& entry : list) {
        if (entry.at(key) == name) {
            return entry;
        }
    }
    ADD_FAILURE() << "no entry " << name;
    return list.at(0);
}

Json ReadJson(const std::string& path) {
    return Json::parse(hosttest::ReadFile(path));
}

// One run with every output. A fixed input with three values (unit_cost 10, 12, 14) makes
// three iterations; unit_margin = price - unit_cost with price ~ Normal(20, 2).
TEST(McsimSimulate, OneRunWritesJsonCasesAndText) {
    hosttest::TempDir dir;
    const int cases = 4000;
    const std::string plan = dir.Write(
        "sens.xml",
        DemandPlan({{"<Value value=\"12\"/>",
                     "<Value value=\"10\"/><Value value=\"12\"/><Value value=\"14\"/>"}}));
    const CommandRun run =
        hosttest::RunIn(dir, {"simulate", plan, "--cases", std::to_string(cases), "--threads", "2",
                              "--json", dir.File("r.json"), "--cases-out", dir.File("c.csv"),
                              "--tornado-delta", "1", "--variance", "--percentiles", "10,90"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Json doc = ReadJson(dir.File("r.json"));
    EXPECT_EQ(doc.at("status"), "completed");
    EXPECT_EQ(doc.at("settings").at("tornado_delta_sd"), 1.0);
    ASSERT_EQ(doc.at("iterations").size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Json& it = doc.at("iterations")[i];
        EXPECT_EQ(it.at("counts").at("valid").get<int>(), cases);
        EXPECT_NEAR_TOL(Named(it.at("continuous_targets"), "unit_margin").at("mean").get<double>(),
                        10.0 - 2.0 * i, 0.0, 5.0 * 2.0 / std::sqrt(cases));
    }
    EXPECT_EQ(doc.at("iterations")[2].at("varying_input"), "unit_cost = 14");
    const Json& it = doc.at("iterations")[0];
    EXPECT_TRUE(it.at("stopped_by_criterion").is_null()); // the plan has no criterion
    const Json& profit = Named(it.at("continuous_targets"), "profit");
    ASSERT_EQ(profit.at("percentiles").size(), 2u);
    EXPECT_EQ(profit.at("percentiles")[1].at("percent"), 90.0);
    // Sensitivity: the categorical region has a first-order index only.
    const Json& sensitivity = profit.at("sensitivity");
    ASSERT_EQ(sensitivity.size(), 3u);
    EXPECT_TRUE(Named(sensitivity, "region", "input").at("delta_positive").is_null());
    EXPECT_GT(Named(sensitivity, "price", "input").at("delta_positive").get<double>(), 0.0);
    EXPECT_FALSE(Named(sensitivity, "units", "input").at("variance_contribution").is_null());

    const Json& band = Named(it.at("categorical_targets"), "volume_band");
    ASSERT_EQ(band.at("categories").size(), 2u);
    EXPECT_EQ(band.at("categories")[1].at("label"), "large");
    ASSERT_EQ(it.at("input_correlations").size(), 1u);
    EXPECT_EQ(it.at("input_correlations")[0].at("plan").get<double>(), -0.4);

    // Every case of every iteration, the categories as their labels (the sink's writing is
    // pinned by csvcasesink_test.cpp).
    const std::vector<std::string> lines = hosttest::Lines(hosttest::ReadFile(dir.File("c.csv")));
    ASSERT_EQ(lines.size(), 3 * cases + 1u);
    EXPECT_EQ(lines[0],
              "price,units,region,unit_margin,revenue,profit,bonus,volume_band,iteration");
    std::vector<std::string> cells;
    std::istringstream row(lines[1]);
    for (std::string cell; std::getline(row, cell, ',');) {
        cells.push_back(cell);
    }
    ASSERT_EQ(cells.size(), 9u) << lines[1];
    EXPECT_TRUE(cells[2] == "north" || cells[2] == "south" || cells[2] == "west") << lines[1];
    EXPECT_TRUE(cells[7] == "regular" || cells[7] == "large") << lines[1];
    for (const char* text :
         {"volume_band  (categorical)", "1 pair within 3 standard errors", "change at +1 sd",
          "=== iteration 3 of 3: unit_cost = 14 ===", "cases written to"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
}

// Blocks of cases with streams of their own: the same seed gives the same files, with any
// --threads; another seed gives others.
TEST(McsimSimulate, SameSeedSameFilesWithOneOrTwoThreads) {
    hosttest::TempDir dir;
    const auto simulate = [&](const std::string& seed, const std::string& threads) {
        const CommandRun run = hosttest::RunIn(
            dir, {"simulate", kPlan, "--cases", "5000", "--seed", seed, "--threads", threads,
                  "--json", dir.File("r.json"), "--cases-out", dir.File("c.csv")});
        EXPECT_EQ(run.status, 0) << run.err;
        Json doc = ReadJson(dir.File("r.json"));
        EXPECT_EQ(doc.at("settings").at("threads").get<int>(), std::stoi(threads));
        doc["settings"].erase("threads");
        doc["settings"].erase("threads_requested");
        return std::pair{doc, hosttest::ReadFile(dir.File("c.csv"))};
    };
    const auto two = simulate("12345", "2");
    EXPECT_EQ(simulate("12345", "2"), two);
    EXPECT_EQ(simulate("12345", "1"), two);
    EXPECT_NE(simulate("54321", "2").second, two.second);

    // With --legacy-streams a stop criterion runs on one thread whatever is asked: the header
    // and the JSON say so. The criterion (1 % of the mean) ends the run before its 100000 cases.
    const CommandRun stop =
        hosttest::RunIn(dir, {"simulate", kExamples + "/plans/profit_plan.xml", "--threads", "2",
                              "--legacy-streams", "--json", dir.File("s.json")});
    ASSERT_EQ(stop.status, 0) << stop.err;
    const Json doc = ReadJson(dir.File("s.json"));
    const Json& settings = doc.at("settings");
    EXPECT_EQ(settings.at("threads").get<int>(), 1);
    EXPECT_EQ(settings.at("threads_requested").get<int>(), 2);
    EXPECT_EQ(settings.at("streams").at("mode"), "threads");
    EXPECT_EQ(doc.at("iterations")[0].at("stopped_by_criterion"), true);
    EXPECT_LT(doc.at("iterations")[0].at("counts").at("valid").get<int>(), 100000);
    for (const char* text : {"1 thread (2 allowed", "stop criterion: met"}) {
        EXPECT_NE(stop.out.find(text), std::string::npos) << stop.out;
    }
}

// The demo's run end to end is the install check's (scripts/install-check.sh); here the files
// it keeps in the folder asked for.
TEST(McsimDemo, KeepsItsPlanResultsCasesAndReports) {
    hosttest::TempDir dir;
    const std::string folder = dir.File("demo");
    const CommandRun run =
        hosttest::RunIn(dir, {"demo", "--dir", folder, "--cases", "3e3", "--examples", kExamples});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"/sales_plan.xml", "/results.json", "/cases.csv", "/fit_report.html",
                             "/simulation_report.html"}) {
        EXPECT_TRUE(std::filesystem::exists(folder + name)) << name;
    }
}

//! A signal during a long run ends the command with 128 + the signal and leaves no output
//! and no temporary file; SIGINT first stops the workers and prints the results so far.
class McsimSignal : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(McsimSignal, EndsWithItsStatusAndLeavesNoFile) {
    const auto [signal, status] = GetParam();
    hosttest::TempDir dir;
    const std::string plan = dir.Write("plan.xml", DemandPlan());
    const auto before = hosttest::Snapshot(dir);
    const std::string command =
        "exec " + hosttest::ShellQuote(MCSIM_EXE) + " simulate " + hosttest::ShellQuote(plan) +
        " --cases 2e9 --threads 1 --cases-out " + hosttest::ShellQuote(dir.File("cases.csv")) +
        " --json " + hosttest::ShellQuote(dir.File("r")) + " >/dev/null 2>&1";
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    // The run is under way once the first temporary output file is there (bounded wait).
    bool running = false;
    for (int i = 0; i < 6000 && !running; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        running = dir.Count() > before.size();
    }
    ::kill(pid, signal);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(running);
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), status);
    EXPECT_EQ(hosttest::Snapshot(dir), before) << "an output or temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Signals, McsimSignal,
                         ::testing::Values(std::pair{SIGINT, 130}, std::pair{SIGTERM, 143},
                                           std::pair{SIGHUP, 129}),
                         [](const auto& p) { return std::to_string(p.param.first); });

//! One broken input or misused option, one distinct check each.
struct BadInput {
    std::string fName;
    Edits fEdits;                   //!< made to the example plan
    std::vector<std::string> fArgs; //!< after the plan; "@NAME" is the file NAME of the folder
    std::string fMessage;           //!< expected in the message
    int fStatus = 1;                //!< 1 bad input, 2 usage error
    std::string fModel = "";        //!< written to bad.model and given by --model, "" none
    std::string fPlan = "";         //!< plan text instead of the example; "@NAME" a path
};

class McsimSimulateBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(McsimSimulateBadInput, OneMessageNoOutput) {
    const BadInput& c = GetParam();
    hosttest::TempDir dir;
    const auto path = [&](const std::string& a) { return a[0] == '@' ? dir.File(a.substr(1)) : a; };
    std::vector<std::string> args{"simulate"};
    args.push_back(c.fPlan.empty()     ? dir.Write("plan.xml", DemandPlan(c.fEdits))
                   : c.fPlan[0] == '<' ? dir.Write("plan.xml", c.fPlan)
                                       : path(c.fPlan));
    for (const std::string& a : c.fArgs) {
        args.push_back(path(a));
    }
    if (!c.fModel.empty()) {
        args.insert(args.end(), {"--model", dir.Write("bad.model", c.fModel)});
    }
    if (std::find(args.begin(), args.end(), dir.File("link.csv")) != args.end()) {
        std::filesystem::create_symlink(dir.File("bad.model"), dir.File("link.csv"));
    }
    for (const char* option : {"--json", "--cases-out"}) {
        if (std::find(args.begin(), args.end(), option) == args.end()) {
            args.insert(args.end(), {option, dir.File(std::string("out") + option)});
        }
    }
    const auto before = hosttest::Snapshot(dir);
    hosttest::ExpectOneMessage(hosttest::RunIn(dir, args), c.fStatus, c.fMessage);
    EXPECT_EQ(hosttest::Snapshot(dir), before) << "an input changed or an output was left";
}

//! The example plan with a contingency table over 'region': two cells of probability `p`,
//! for "north" and for `category`.
BadInput WithTable(const char* name, const std::string& p, const std::string& category,
                   const char* message) {
    const std::string cell = "<TableCell probability=\"" + p + "\"><CrossCategory category=\"";
    return BadInput{name,
                    {{"<Settings ", "<ContingencyTable numOfCrossFactors=\"1\" "
                                    "numOfCrossProbValues=\"2\"><CrossFactors><Factor "
                                    "name=\"region\"/></CrossFactors>" +
                                        cell + "north\"/></TableCell>" + cell + category +
                                        "\"/></TableCell></ContingencyTable><Settings "}},
                    {},
                    message};
}

//! A fault of the example plan: `from` replaced by `to`.
BadInput Edit(const char* name, const char* from, const char* to, const char* message) {
    return BadInput{name, {{from, to}}, {}, message};
}
//! A usage error (or with `status` 1 a bad input): the options after the plan.
BadInput Usage(const char* name, std::vector<std::string> args, const char* message,
               int status = 2) {
    return BadInput{name, {}, std::move(args), message, status};
}
//! A plan given by its text, or by a path ("@NAME" in the folder).
BadInput Plan(const char* name, const char* plan, const char* message) {
    return BadInput{name, {}, {}, message, 1, "", plan};
}
//! The example plan with the model `model`.
BadInput WithModel(const char* name, const char* model, const char* message) {
    return BadInput{name, {}, {}, message, 1, model};
}

INSTANTIATE_TEST_SUITE_P(
    Table, McsimSimulateBadInput,
    ::testing::Values(
        Plan("MissingPlan", "@none.xml", "none.xml: cannot open the plan file"),
        Plan("PlanIsADevice", "/dev/zero", "/dev/zero: the plan file is not a regular file"),
        Plan("MalformedXml", "<SimulationPlan>\n<ModelFiles>\n</SimulationPlan>", "plan.xml:3:"),
        Plan("NotAPlan", "<FitStats/>", "not a simulation plan"),
        Edit("ReaderRefuses", "simulatedCases=\"100000\"", "simulatedCases=\"many\"",
             "plan.xml: the plan reader refused the file"),
        Edit("CorrelationOfUnknownField", "colVar=\"price\" rowVar=\"units\"",
             "colVar=\"price\" rowVar=\"cost\"", "the correlation matrix names 'cost'"),
        Edit("StopCriterionOnCategoricalTarget",
             "<Settings numberOfCriteria=\"0\" simulatedCases=\"100000\"/>",
             "<Settings numberOfCriteria=\"1\" simulatedCases=\"100000\"><Criteria "
             "target=\"volume_band\" type=\"tail\"><Tail threshold=\"1\" frequency=\"10\"/>"
             "</Criteria></Settings>",
             "a stop criterion names 'volume_band', which is not a continuous target"),
        Usage("MissingModel", {"--model", "@none.model"}, "none.model: cannot open the model file",
              1),
        WithModel("ModelUnknownField", "unit_margin = price\nrevenue = price * volume\n",
                  "bad.model:2: unknown name 'volume'"),
        WithModel("TextInputWithoutLevels", "unit_margin = price\nnorth = region == 0\n",
                  "bad.model:2: the model uses 'region', which holds text"),
        WithModel("PlanTargetNotInModel", "unit_margin = price - unit_cost\n",
                  "the plan names the target 'revenue'"),
        // Usage errors: found before the plan is simulated.
        Usage("UnknownOption", {"--bogus"}, "--bogus; see 'mcsim simulate --help'"),
        Usage("CasesNotWhole", {"--cases", "2.5"},
              "--cases: 2.5 is not a whole number; expected a whole number from 1 to"),
        Usage("PercentileZero", {"--percentiles", "5,0"},
              "--percentiles 0: a percentile lies strictly between 0 and 100"),
        Usage("TornadoDeltaNan", {"--tornado-delta", "nan"},
              "expected a number above 0 and at most 100, not 'nan'"),
        Usage("JsonOverThePlan", {"--json", "@plan.xml"},
              "plan.xml: this is the plan file; choose another output file"),
        BadInput{"CasesOutIsALinkToTheModel",
                 {},
                 {"--cases-out", "@link.csv"},
                 "link.csv: this is the model file",
                 2,
                 hosttest::ReadFile(kModel)},
        Usage("TwoOutputsOneFile", {"--json", "@r.out", "--cases-out", "@r.out"},
              "r.out: this file is written by --cases-out already"),
        Usage("UnwritableOutput", {"--json", "@no/such/folder/r.json"},
              "r.json: cannot create the file"),
        // The plan checks: one line naming the file, the line, the field and the value.
        Edit("UnknownDistribution",
             "<DistNormal numberOfParamSets=\"1\"><Parameters mean=\"20\" stddev=\"2\"/>"
             "</DistNormal>",
             "<DistPert><Parameters min=\"1\" mode=\"2\" max=\"3\"/></DistPert>",
             "plan.xml:23: simulated field 'price': <DistPert> is not a distribution"),
        Edit("NegativeStddev", "stddev=\"2\"", "stddev=\"-2\"",
             "plan.xml:22: simulated field 'price' (Normal): mean=20 stddev=-2 is outside the "
             "family's domain (stddev >= 0)"),
        Edit("CorrelationAboveOne", "value=\"-0.4\"", "value=\"1.5\"",
             "plan.xml:43: the correlation of 'units' and 'price' is 1.5; a correlation lies "
             "between -1 and 1"),
        Edit("CategoryTwice", "value=\"west\"", "value=\"north\"",
             "plan.xml:28: simulated field 'region' (Categorical): the category \"north\" is "
             "listed twice"),
        Edit("NegativeProbability", "value=\"0.2\"", "value=\"-0.2\"",
             "'region' (Categorical): no valid probabilities: each must be a number >= 0"),
        Edit("FieldNameTwice", "name=\"unit_cost\"", "name=\"price\"",
             "plan.xml:37: the field name 'price' is used twice"),
        WithTable("TableCategoryUnknown", "0.5", "east",
                  "the contingency table has the category \"east\", which 'region' does not have"),
        WithTable("TableAllZero", "0", "south",
                  "the contingency table has no usable probabilities: every probability is 0"),
        Edit("OtherMajorVersion", "version=\"21.0.0.0\"", "version=\"99.0\"",
             "plan.xml:11: the plan is of version '99.0'; this program reads version 21 plans "
             "(21.0.0.0)"),
        Edit("OtherNamespace", "xmlns=\"http://xml.mcsim.org/software/analytics/",
             "xmlns=\"urn:other/", "the plan is of the namespace 'urn:other/")),
    mctest::ByName());

} // namespace
