// Bad data through `mcsim fit`: a table of small CSV files, each with one kind of trouble in
// its text (NaN and infinities spelled out, numbers near the ends of the double range, a field
// with no value, one row, weights that are missing, negative or huge), and what the command
// must do with it. Either it fits and exits with 0, and then nothing it prints or writes holds
// a NaN or an infinity; or it exits with 1 and one message that names the trouble. The
// fitting of such data (constant fields, a category seen once, ...) and the plans completed
// from it are tested in tests/distribution_fitting/baddata_test.cpp.
#include "hosttestfiles.h"

#include "mctestfixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#ifndef MCSIM_EXE
#error "MCSIM_EXE (the path of the mcsim command) is set by host/CMakeLists.txt"
#endif

namespace {

using hosttest::CommandRun;

//! Whether `text` has a word that spells a NaN or an infinity ("nan", "inf", "infinity" in
//! any case).
bool HasNonFiniteWord(const std::string& text) {
    std::string word;
    for (const char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_') {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (word == "nan" || word == "inf" || word == "infinity") {
            return true;
        } else {
            word.clear();
        }
    }
    return false;
}

//! `n` lines "a,k,g" of ordinary rows: a continuous value, a small count, a category.
std::string Rows(int n, int start = 0) {
    std::string rows;
    for (int i = start; i < start + n; ++i) {
        const double a = 10.0 + 3.0 * std::sin(1.7 * i) + 0.01 * i;
        rows += std::to_string(a) + "," + std::to_string((i * 7) % 5) + "," +
                std::string(1, static_cast<char>('p' + i % 3)) + "\n";
    }
    return rows;
}

struct BadCsv {
    const char* fName;
    std::string data;                 //!< the file
    std::vector<std::string> options; //!< after `fit FILE`
    int status;                       //!< 0 fitted, 1 refused
    const char* what = "";            //!< for 1: words of the message
};

class McsimFitBadData : public ::testing::TestWithParam<BadCsv> {};

TEST_P(McsimFitBadData, FitsWithoutNonFiniteNumbersOrRefusesWithAMessage) {
    const BadCsv& c = GetParam();
    hosttest::TempDir dir;
    const std::string data = dir.Write("in.csv", c.data);
    const std::string plan = dir.File("plan.xml");
    const std::string stats = dir.File("fit.xml");
    std::vector<std::string> args = {"fit", data, "--test", "both",        "--threads",
                                     "2",   "-o", plan,     "--fit-stats", stats};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CommandRun run = hosttest::RunIn(dir, args);
    ASSERT_NE(run.status, -1) << "the command did not exit normally\n" << run.err;
    if (c.status != 0) {
        hosttest::ExpectOneMessage(run, c.status, c.what);
        EXPECT_FALSE(std::filesystem::exists(plan));
        return;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string planText = hosttest::ReadFile(plan);
    const std::string statsText = hosttest::ReadFile(stats);
    for (const std::string* text : {&run.out, &planText, &statsText}) {
        EXPECT_FALSE(HasNonFiniteWord(*text)) << *text;
    }
}

const std::string kHeader = "a,k,g\n";
const std::string kWeightHeader = "a,k,g,w\n";

//! Ordinary rows with a weight column: `weights` in order, then 1.
std::string WeightedRows(const std::vector<std::string>& weights) {
    std::string rows;
    const std::vector<std::string> plain = hosttest::Lines(Rows(30));
    for (std::size_t i = 0; i < plain.size(); ++i) {
        rows += plain[i] + "," + (i < weights.size() ? weights[i] : std::string("1")) + "\n";
    }
    return rows;
}

//! A file the command fits.
BadCsv Fits(const char* name, std::string data, std::vector<std::string> options = {}) {
    return BadCsv{name, std::move(data), std::move(options), 0};
}
//! A file the command refuses with a message holding `what`.
BadCsv Refused(const char* name, std::string data, std::vector<std::string> options,
               const char* what) {
    return BadCsv{name, std::move(data), std::move(options), 1, what};
}

const std::vector<std::string> kWeight = {"--weight", "w"};

INSTANTIATE_TEST_SUITE_P(
    Files, McsimFitBadData,
    ::testing::Values(
        // Cells that are not finite numbers count as missing: their rows are left out.
        Fits("NaNAndInfinities",
             kHeader + Rows(30) + "NaN,1,p\ninf,2,q\n-inf,3,r\n1e309,1,p\n-Infinity,2,q\n"),
        Fits("AllNearDoubleMax", kHeader + "1.0e308,1,p\n1.1e308,2,q\n1.2e308,3,r\n1.5e308,1,p\n"
                                           "1.7e308,2,q\n1.3e308,0,r\n"),
        Fits("LargestAndSmallestDoubles",
             kHeader + Rows(30) + "1.7976931348623157e308,1,p\n4.9e-324,2,q\n"),
        Fits("HugeWholeNumber", kHeader + Rows(30) + "5,100000000000000000000,p\n"),
        // A field without any value: no row can be used, unless the field is left out.
        Refused("FieldAllMissing", "a,k,g,m\n1.5,1,p,NA\n2.5,2,q,\n3.5,3,r,.\n", {},
                "no row has a value in every fitted field"),
        Fits("FieldAllMissingLeftOut", "a,k,g,m\n1.5,1,p,NA\n2.5,2,q,\n3.5,3,r,.\n4.5,1,p,NaN\n",
             {"--fields", "a,k,g"}),
        Fits("SingleRow", kHeader + "2.5,1,p\n"),
        // Weights: rows without a positive weight are left out; a total beyond the double
        // range stops the fitting.
        Refused("WeightAllZeroOrNegative",
                kWeightHeader + WeightedRows(std::vector<std::string>(30, "-2")), kWeight,
                "positive weight"),
        Fits("WeightMissingAndInfinite",
             kWeightHeader + WeightedRows({"NA", "inf", "NaN", "1e309"}), kWeight),
        Refused("WeightNearDoubleMax", kWeightHeader + WeightedRows({"1e308", "1e308", "1e308"}),
                kWeight, "the fitting failed")),
    mctest::ByName());

} // namespace
