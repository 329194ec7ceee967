// The data dictionary and the record iterator over CSV files: measurement levels inferred and
// overridden, categories coded through the encoders, passes that repeat, and the messages for
// files that do not fit.
#include "hosttestfiles.h"

#include "common/hosterror.h"
#include "data/csvreader.h"
#include "data/csvrecorditer.h"
#include "data/datadictionary.h"
#include "mccommon/mcmv.h"
#include "mctestfixtures.h"
#include "mctolerance.h"
#include "simulation_common/mcspconst.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using hosttest::ErrorOf;
using MCCommon_800::MCMV;
using MCHost::CsvRecordIter;
using MCHost::DataDictionary;
using MCHost::DataOptions;
using namespace MCSPConst;

//! Every record of one pass.
std::vector<std::vector<double>> ReadPass(CsvRecordIter& it) {
    std::vector<std::vector<double>> rows;
    while (it.HasMore()) {
        const MCXML_800::Record* r = it.NextRecord();
        if (!r) {
            break;
        }
        rows.push_back(r->GetAll());
    }
    return rows;
}

// ------------------------------------------------------------------------------------------
// Overrides, coding and passes.

const char* const kSales = "region,units,price,grade\n"
                           "west,3,2.5,1\n"
                           "east,1,NA,2\n"
                           "\"north\",2,4.25,1\n"
                           "west,3,.,3\n";

// Codes, numbers and levels are pinned by the CachedPasses rows; here whether a level was
// inferred and the encoders that turn codes back into the cells.
TEST(DataDictionary, OverridesAreNotInferredAndEncodersGiveTheCellsBack) {
    hosttest::TempDir dir;
    DataOptions options;
    options.fLevels = {{"grade", kLevelCategorical}};
    const DataDictionary dict = DataDictionary::Build(dir.Write("s.csv", kSales), options);
    EXPECT_FALSE(dict.GetFields()[3].fbInferred);
    EXPECT_TRUE(dict.GetFields()[2].fbInferred);
    const auto& vars = dict.GetVarList();
    CsvRecordIter it(dict);
    const auto rows = ReadPass(it);
    ASSERT_EQ(rows.size(), 4u);
    const char* cells[] = {"west", "east", "north", "west"};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(vars.GetVarAt(0)->GetCategorical()->GetCategoryText(int(rows[r][0])), cells[r]);
    }
    EXPECT_EQ(vars.GetVarAt(3)->GetCategorical()->GetCategoryText(2), "3");
    EXPECT_EQ(vars.GetVarAt(0)->GetStorage(), MCXML_800::IMCVariable::kStringStorage);
    EXPECT_EQ(vars.GetVarAt(3)->GetStorage(), MCXML_800::IMCVariable::kNumericStorage);
}

// ------------------------------------------------------------------------------------------
// The values kept from the first reading: passes served from them must hand out exactly the
// records that reading the file again gives.

//! Not a value: where a row's expected value is missing.
const double kNA = MCMV::Missing();

struct CacheCase {
    const char* fName;
    std::string text;
    std::vector<MeasureLevel> levels;      //!< the level each field gets
    std::vector<std::vector<double>> rows; //!< the records expected
    DataOptions options = DataOptions();
};

//! Options for one case: the fields used, the level overrides, tight category caps.
DataOptions Options(std::vector<std::string> fields, std::map<std::string, MeasureLevel> levels,
                    int maxCategories = 1000, int maxOrdinal = 20) {
    DataOptions options;
    options.fvFields = std::move(fields);
    options.fLevels = std::move(levels);
    options.fMaxCategories = maxCategories;
    options.fMaxOrdinalValues = maxOrdinal;
    return options;
}

//! The bits of each value: what "the same value" means for records served two ways (a
//! missing value, -0 and 0 told apart).
using Bits = std::vector<std::vector<std::uint64_t>>;
Bits BitsOf(const std::vector<std::vector<double>>& rows) {
    Bits bits;
    for (const auto& row : rows) {
        bits.emplace_back(row.size());
        std::memcpy(bits.back().data(), row.data(), row.size() * sizeof(double));
    }
    return bits;
}

//! The records of three passes over `dict`, which must end without an error.
std::vector<Bits> ThreePasses(const DataDictionary& dict) {
    CsvRecordIter it(dict);
    std::vector<Bits> passes;
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(pass > 0 ? it.Restart() : 0, 0);
        passes.push_back(BitsOf(ReadPass(it)));
        EXPECT_EQ(it.GetRecordsRead(), static_cast<std::int64_t>(passes.back().size()));
    }
    EXPECT_EQ(it.GetPassCount(), 3);
    EXPECT_EQ(it.GetError(), "");
    return passes;
}

class CachedPasses : public ::testing::TestWithParam<CacheCase> {};

TEST_P(CachedPasses, HandOutWhatReadingTheFileAgainGives) {
    const CacheCase& c = GetParam();
    hosttest::TempDir dir;
    const std::string path = dir.Write("d.csv", c.text);
    DataOptions reread = c.options;
    reread.fMaxCacheBytes = 0;
    const DataDictionary withCache = DataDictionary::Build(path, c.options);
    const DataDictionary withoutCache = DataDictionary::Build(path, reread);
    EXPECT_TRUE(withCache.HasCache());
    EXPECT_FALSE(withoutCache.HasCache());
    ASSERT_EQ(withCache.GetFields().size(), c.levels.size());
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
        EXPECT_EQ(withCache.GetFields()[i].fLevel, c.levels[i]) << i;
        // The component reads the same level off the variable the dictionary made.
        const auto* var = withCache.GetVarList().GetVarAt(static_cast<int>(i));
        EXPECT_EQ(MCMCSP_800::GetMCSPMeasureLevel(var), c.levels[i]) << i;
    }
    const std::vector<Bits> expected(3, BitsOf(c.rows));
    EXPECT_EQ(ThreePasses(withoutCache), expected);
    // The kept values serve every pass: the file is not read again.
    std::filesystem::remove(path);
    EXPECT_EQ(ThreePasses(withCache), expected);
}

INSTANTIATE_TEST_SUITE_P(
    AwkwardFiles, CachedPasses,
    ::testing::Values(
        // Codes follow the byte order of the texts: B 0, a 1, b 2.
        CacheCase{"TextCategories",
                  "k,v\nb,1.5\nB,2.5\na,3.5\nb,4.5\n",
                  {kLevelCategorical, kLevelContinuous},
                  {{2, 1.5}, {0, 2.5}, {1, 3.5}, {2, 4.5}}},
        // Numbers read as categories: every spelling of 1 is the code of 1; whole numbers read
        // as continuous.
        CacheCase{"NumbersAsCategoriesUnderAnOverride",
                  "g,w\n3,1\n1,2\n 1.0,3\n1e0,4\n2,5\n",
                  {kLevelCategorical, kLevelContinuous},
                  {{2, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 5}},
                  Options({}, {{"g", kLevelCategorical}, {"w", kLevelContinuous}})},
        // -0 and 0 are one category, yet an ordinal record carries the number as written.
        CacheCase{"SignedZero", "z\n-0\n0\n1\n", {kLevelOrdinal}, {{-0.0}, {0}, {1}}},
        CacheCase{"MissingCells",
                  "t,x\nNA,1\nq, .\n,NaN\n.,2.25\n\" NA \",inf\np,-INF\n",
                  {kLevelCategorical, kLevelContinuous},
                  {{kNA, 1}, {1, kNA}, {kNA, kNA}, {kNA, 2.25}, {kNA, kNA}, {0, kNA}}},
        // Numbers until the last row: the texts sorted as bytes give the codes.
        CacheCase{"TurnsToTextOnItsLastRow",
                  "m,x\n10,1\n9,2\n2.0,3\n10,4\nx,5\n",
                  {kLevelCategorical, kLevelOrdinal},
                  {{0, 1}, {2, 2}, {1, 3}, {0, 4}, {3, 5}}},
        // Only the chosen fields are kept; the text column left out is never a category.
        CacheCase{"UnusedColumnsLeftOut",
                  "a,skip,b\n1.5,x,u\n2.5,y,v\n",
                  {kLevelContinuous, kLevelCategorical},
                  {{1.5, 0}, {2.5, 1}},
                  Options({"b", "a"}, {})},
        // Past the cap of distinct texts (4 here) the rows are kept as numbers: a continuous
        // column, and a categorical one whose 3 numbers are spelled 6 ways.
        CacheCase{
            "MoreDistinctTextsThanTheCap",
            "c,g\n0.5,1\n1.5,1.0\nNA,2\n2.5,2.0\n3.5,3\n4.5,3.0\n0.5,\n5.5,1\n",
            {kLevelContinuous, kLevelCategorical},
            {{0.5, 0}, {1.5, 0}, {kNA, 1}, {2.5, 1}, {3.5, 2}, {4.5, 2}, {0.5, kNA}, {5.5, 0}},
            Options({}, {{"g", kLevelCategorical}}, 3, 2)},
        // Whole numbers however spelled are ordinal up to the cap (4 here), continuous past
        // it; a field with no value at all is continuous.
        CacheCase{"WholeNumbersAndNoValues",
                  "o,c,m\n1e2,1,NA\n200,2,.\n+100,3,\n 200 ,4,nan\n100,5,NA\n",
                  {kLevelOrdinal, kLevelContinuous, kLevelContinuous},
                  {{100, 1, kNA}, {200, 2, kNA}, {100, 3, kNA}, {200, 4, kNA}, {100, 5, kNA}},
                  Options({}, {}, 1000, 4)}),

    mctest::ByName());

TEST(CachedPasses, ABudgetSmallerThanTheDataDropsTheCacheAndStillReadsRight) {
    hosttest::TempDir dir;
    // 20,000 rows of a number, an ordinal and a text field: about 320 kB to keep, far beyond
    // 64 kB; a budget of one byte holds not even the first row.
    std::string text = "x,n,t\n";
    constexpr int kRows = 20000;
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < kRows; ++i) {
        text += std::to_string(i) + ".25," + std::to_string(i % 5) + "," +
                (i % 3 == 0 ? "u" : "w") + "\n";
        rows.push_back({i + 0.25, static_cast<double>(i % 5), i % 3 == 0 ? 0.0 : 1.0});
    }
    const std::string path = dir.Write("big.csv", text);
    for (const std::uint64_t budget : {std::uint64_t{64} << 10, std::uint64_t{1}}) {
        DataOptions options;
        options.fMaxCacheBytes = budget;
        const DataDictionary dict = DataDictionary::Build(path, options);
        EXPECT_FALSE(dict.HasCache()) << budget;
        EXPECT_TRUE(ThreePasses(dict) == std::vector<Bits>(3, BitsOf(rows))) << budget;
    }
}

// ------------------------------------------------------------------------------------------
// Files that do not fit: each message names the file and, where there is one, the line.

struct BadFileCase {
    const char* fName;
    std::string text;
    const char* where;                        //!< the message's start after the folder
    const char* what;                         //!< words it must contain
    DataOptions options = Options({}, {}, 3); //!< fields, overrides, at most 3 categories
};

class BadFiles : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadFiles, NameFileAndLine) {
    const BadFileCase& c = GetParam();
    hosttest::TempDir dir;
    const std::string path = dir.Write("bad.csv", c.text);
    const std::string message =
        ErrorOf([&] { static_cast<void>(DataDictionary::Build(path, c.options)); });
    EXPECT_EQ(message.rfind(path + c.where, 0), 0u) << message;
    EXPECT_NE(message.find(c.what), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFiles,
    ::testing::Values(BadFileCase{"TooFewFields", "a,b,c\n1,2,3\n4,5\n",
                                  ":3:", "the row has 2 fields, the header has 3"},
                      BadFileCase{"EmptyFile", "", ": ", "header row"},
                      BadFileCase{"UnnamedColumn", "a,,c\n1,2,3\n", ":1:", "column 2"},
                      BadFileCase{"RepeatedName", "a,b,a\n1,2,3\n", ":1:", "columns 1 and 3"},
                      BadFileCase{"UnknownField", "a,b\n1,2\n", ": ", "unknown field 'z'",
                                  Options({"a", "z"}, {})},
                      BadFileCase{"UnknownLevelField", "a,b\n1,2\n", ": ", "unknown field 'q'",
                                  Options({}, {{"q", kLevelOrdinal}})},
                      BadFileCase{"TextCannotBeContinuous", "a,b\n1,x\n2,y\n",
                                  ":2:", "'b' holds text", Options({}, {{"b", kLevelContinuous}})},
                      BadFileCase{"TooManyCategories", "a\nw\nx\ny\nz\n", ": ", "more than 3"}),
    mctest::ByName());

} // namespace
