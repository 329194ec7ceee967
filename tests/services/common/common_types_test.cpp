#include "mccommon/hostinterfaces.h"
#include "mccommon/mcmv.h"
#include "mccommon/mcstatus.h"
#include "mccommon/records.h"

#include <gtest/gtest.h>

using namespace MCCommon_800;
using namespace MCXML_800;

// Appending a list to itself must not read the elements it is adding.
TEST(MCWarnings, AppendingItselfKeepsOrder) {
    MCWarnings w;
    w.AddWarning(MCStatus(1, false), 0);
    w.AddWarning(MCStatus(2, true), 0);
    w.AddWarnings(w);
    ASSERT_EQ(w.GetWarnings(true).size(), 4u);
    EXPECT_EQ(w.GetWarnings(true)[3].GetErrorCode(), 2);
}

TEST(Records, NamesAreUniqueAndOutOfRangeReadsAreMissing) {
    ValueRecord r(4);
    EXPECT_EQ(r.Add("a", Value(1.0)), 0);
    EXPECT_EQ(r.Add("b", Value("x")), 1);
    EXPECT_EQ(r.Add("a", Value(2.0)), 0);
    EXPECT_EQ(r[0].GetReal(), 2.0);
    EXPECT_TRUE(MCMV::IsMissing(r[1].GetReal()));
    EXPECT_TRUE(r.Remove("a"));
    EXPECT_FALSE(r.Remove("a"));
    EXPECT_EQ(r.IndexOf("b"), 0);
    const Record rec(std::vector<double>{1.0, 2.0});
    EXPECT_TRUE(MCMV::IsMissing(rec[2]));
}
