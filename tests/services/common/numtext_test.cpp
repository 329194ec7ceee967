/*
 * Checks that FormatRoundTrip text parses back through ParseDouble to the same bits, and that
 * ParseDouble accepts only one number, optionally signed and space-padded, leaves its output alone
 * on rejection, and maps NaN text to missing.
 */
#include "mccommon/mcmv.h"
#include "mccommon/numtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

using MCCommon_800::FormatRoundTrip;
using MCCommon_800::ParseDouble;

TEST(NumText, RoundTripTextReadsBackBitForBit) {
    std::mt19937_64 gen(20261206);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = gen();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        // Skipped because NaN parses to missing, so its bits would not come back.
        if (std::isnan(x)) {
            continue;
        }
        double back = 0.0;
        ASSERT_TRUE(ParseDouble(FormatRoundTrip(x), back)) << FormatRoundTrip(x);
        // memcmp rather than == so that -0.0 must not come back as 0.0.
        ASSERT_EQ(std::memcmp(&x, &back, sizeof x), 0) << FormatRoundTrip(x);
    }
}

TEST(NumText, ParserRejectsAnythingButOneNumber) {
    double x = 7.0;
    for (const char* bad :
         {"", " ", "1.5x", "abc", "1,5", "--1", "+-1", "0x10", "1 2", "1e", "e5"}) {
        EXPECT_FALSE(ParseDouble(bad, x)) << bad;
        EXPECT_EQ(x, 7.0);
    }
    EXPECT_TRUE(ParseDouble(" +2.5e3 ", x));
    EXPECT_EQ(x, 2500.0);
    // Overflow is accepted and gives infinity, not a failure.
    EXPECT_TRUE(ParseDouble("1e999", x));
    EXPECT_TRUE(std::isinf(x));
    EXPECT_TRUE(ParseDouble("-INF", x));
    EXPECT_EQ(x, -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(ParseDouble("NaN", x));
    EXPECT_TRUE(MCCommon_800::MCMV::IsMissing(x));
}
