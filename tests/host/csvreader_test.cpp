// The CSV record layer on awkward files: quoting, embedded line ends, line-end styles,
// byte-order marks, blank lines, and the malformed records it must refuse with file and line;
// and files written from known records, long enough that every kind of token falls across the
// reader's block boundaries, read back exactly.
#include "hosttestfiles.h"
#include "mctestfixtures.h"

#include "common/hosterror.h"
#include "data/csvreader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using MCHost::CsvReader;
using Rows = std::vector<std::vector<std::string>>;

//! Every record of `reader` and the line each begins on, read into one reused vector (so the
//! strings left from a longer record are reused, as the data passes do).
struct ReadBack {
    Rows rows;
    std::vector<long> lines;
    std::vector<std::uint64_t> bytes; //!< bytes read after each record
    std::vector<std::string> last; //!< the vector after the final, failed read
};

//! With `views`, through ReadRecordViews, which must hand out the same records.
ReadBack ReadAll(CsvReader& reader, bool views = false) {
    ReadBack out;
    std::vector<std::string_view> viewed;
    const auto next = [&] {
        if (!views) {
            return reader.ReadRecord(out.last);
        }
        const bool read = reader.ReadRecordViews(viewed);
        out.last.assign(viewed.begin(), viewed.end());
        return read;
    };
    while (next()) {
        out.rows.push_back(out.last);
        out.lines.push_back(reader.GetRecordLine());
        out.bytes.push_back(reader.GetBytesRead());
    }
    return out;
}

//! A field as long as the reader takes.
const std::string kLongest(CsvReader::kMaxFieldBytes, 'x');

struct GoodCase {
    const char* fName;
    std::string text;
    Rows rows;
    std::vector<long> lines; //!< line on which each record begins
};

class CsvReaderGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(CsvReaderGood, SplitsRecordsAndCountsLines) {
    const GoodCase& c = GetParam();
    for (const bool views : {false, true}) {
        std::istringstream in(c.text);
        CsvReader reader(in, "f.csv");
        const ReadBack read = ReadAll(reader, views);
        EXPECT_EQ(read.rows, c.rows) << views;
        EXPECT_EQ(read.lines, c.lines) << views;
        EXPECT_EQ(reader.GetBytesRead(), c.text.size()) << views;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Awkward, CsvReaderGood,
    ::testing::Values(GoodCase{"NoFinalLineEnd", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
                      GoodCase{"TrailingDelimiter", "a,\nb,", {{"a", ""}, {"b", ""}}, {1, 2}},
                      GoodCase{"BlankLinesSkipped", "a\n\n\r\n\nb\n\n", {{"a"}, {"b"}}, {1, 5}},
                      GoodCase{"LineEndStyles",
                               "a,b\r\nc\rd,\n\"e\nf\",g\n",
                               {{"a", "b"}, {"c"}, {"d", ""}, {"e\nf", "g"}},
                               {1, 2, 3, 4}},
                      GoodCase{"ByteOrderMark",
                               std::string("\xEF\xBB\xBF") + "a,b\n1,2\n",
                               {{"a", "b"}, {"1", "2"}},
                               {1, 2}},
                      GoodCase{"NotAByteOrderMark", "\xEFxy,1\n", {{"\xEFxy", "1"}}, {1}},
                      GoodCase{"BareQuoteInsideUnquoted", "ab\"c,d\n", {{"ab\"c", "d"}}, {1}},
                      GoodCase{"Empty", "", {}, {}},
                      // Fields of the limit's length, unquoted and quoted, span many blocks.
                      GoodCase{"UnquotedAtTheLimit",
                               "a,b\n1," + kLongest + "\n",
                               {{"a", "b"}, {"1", kLongest}},
                               {1, 2}},
                      GoodCase{"QuotedAtTheLimit",
                               "a,b\n1,\"" + kLongest + "\"\n",
                               {{"a", "b"}, {"1", kLongest}},
                               {1, 2}}),
    mctest::ByName());

struct BadCase {
    const char* fName;
    std::string text;
    const char* where; //!< "file:line:" the message must start with
    const char* what;  //!< words the message must contain
};

class CsvReaderBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(CsvReaderBad, RefusesWithFileAndLine) {
    const BadCase& c = GetParam();
    for (const bool views : {false, true}) {
        std::istringstream in(c.text);
        CsvReader reader(in, "f.csv");
        const std::string message = hosttest::ErrorOf([&] { ReadAll(reader, views); });
        EXPECT_EQ(message.rfind(c.where, 0), 0u) << message;
        EXPECT_NE(message.find(c.what), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, CsvReaderBad,
    ::testing::Values(
        // The quote opened on line 2 is never closed: the message points at its opening.
        BadCase{"UnterminatedQuote", "a,b\n1,\"oops\n2,3\n4,5\n", "f.csv:2:", "not closed"},
        BadCase{"TextAfterClosingQuote", "a\n\"x\"y\n", "f.csv:2:", "follows a closing quote"},
        // One field more than the cap, refused as it begins (MCSIM_MAX_FIELDS raises it).
        BadCase{"TooManyFields", "a\n" + std::string(100000, ',') + "\n",
                "f.csv:2:", "more than 100000 fields; set MCSIM_MAX_FIELDS"},
        // One byte over the field limit, unquoted and quoted.
        BadCase{"UnquotedOneOver", "a,b\n1," + kLongest + "x\n", "f.csv:2:", ""},
        BadCase{"QuotedOneOver", "a,b\n1,\"" + kLongest + "x\"\n", "f.csv:2:", ""}),
    mctest::ByName());

// ------------------------------------------------------------------------------------------
// Written from known records and read back.

//! A file written from random records (fixed seed): the text and what reading it must give.
struct WrittenFile {
    std::string text;
    Rows rows;
    std::vector<long> lines;
    std::vector<std::uint64_t> bytes; //!< to the end of each record's line end
};

//! Line ends in `s` as the reader counts them: LF, CRLF and a lone CR, one line each.
long CountLineEnds(const std::string& s) {
    long n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        n += s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'));
    }
    return n;
}

WrittenFile WriteRandomFile(unsigned seed, char delimiter, std::size_t minBytes) {
    std::mt19937 gen(seed);
    const auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    static const char kPlain[] = "abcXYZ019 .-+";
    const std::string lineEnds[] = {"\n", "\r\n", "\r"};
    WrittenFile file;
    long line = 1;
    while (file.text.size() < minBytes) {
        const int nFields = 1 + pick(6);
        std::vector<std::string> record;
        std::string written;
        for (int k = 0; k < nFields; ++k) {
            // Mostly short fields; now and then one longer than the reader's block.
            const std::size_t length =
                pick(1000) == 0 ? CsvReader::kBufferBytes + static_cast<std::size_t>(pick(999))
                                : static_cast<std::size_t>(pick(12));
            const bool quoted = pick(3) == 0 || (nFields == 1 && length == 0);
            std::string value;
            for (std::size_t i = 0; i < length; ++i) {
                if (quoted && pick(8) == 0) {
                    const std::string tricky[] = {"\"", "\n", "\r\n", "\r",
                                                  std::string(1, delimiter)};
                    value += tricky[pick(5)];
                } else {
                    value += kPlain[pick(static_cast<int>(sizeof kPlain) - 1)];
                }
            }
            std::string cell = value;
            if (quoted) {
                cell.clear();
                for (char ch : value) {
                    cell += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                }
                cell = "\"" + cell + "\"";
            }
            written += (k > 0 ? std::string(1, delimiter) : std::string()) + cell;
            record.push_back(value);
        }
        file.rows.push_back(record);
        file.lines.push_back(line);
        line += CountLineEnds(written);
        // The line end, sometimes followed by blank lines of the same kind.
        const std::string& end = lineEnds[pick(3)];
        file.bytes.push_back(file.text.size() + written.size() + end.size());
        const int blanks = pick(10) == 0 ? 1 + pick(2) : 0;
        for (int b = 0; b <= blanks; ++b) {
            written += end;
            ++line;
        }
        file.text += written;
    }
    return file;
}

TEST(CsvReader, ReadsBackRecordsWrittenAcrossBlockBoundaries) {
    for (const char delimiter : {',', ';', '\t'}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            const WrittenFile file = WriteRandomFile(seed, delimiter, 5 * CsvReader::kBufferBytes);
            std::istringstream in(file.text);
            CsvReader reader(in, "w.csv", delimiter);
            const ReadBack read = ReadAll(reader, seed != 2); // either way of reading
            EXPECT_TRUE(read.last.empty());
            ASSERT_EQ(read.rows.size(), file.rows.size()) << "seed " << seed;
            for (std::size_t r = 0; r < read.rows.size(); ++r) {
                ASSERT_EQ(read.rows[r], file.rows[r]) << "seed " << seed << ", record " << r;
            }
            EXPECT_EQ(read.lines, file.lines) << "seed " << seed;
            // The bytes read count records, not the block read ahead.
            EXPECT_EQ(read.bytes, file.bytes) << "seed " << seed;
            EXPECT_EQ(reader.GetBytesRead(), file.text.size());
        }
    }
}

} // namespace

TEST(CsvReader, DecimalCommasOfNumbersOnlyBecomePoints) {
    std::istringstream in("a;b;c\n1,5;-,25e3;x,y\n\"2,0\";1,2,3; 7 \n");
    CsvReader reader(in, "d.csv", ';', true);
    EXPECT_EQ(ReadAll(reader).rows,
              (Rows{{"a", "b", "c"}, {"1.5", "-.25e3", "x,y"}, {"2.0", "1,2,3", " 7 "}}));
}
