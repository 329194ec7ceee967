#include "mccommon/hostinterfaces.h"
#include "mccommon/largebuffer.h"
#include "mccommon/mcmv.h"
#include "mccommon/mcstatus.h"
#include "mccommon/records.h"

#include <gtest/gtest.h>

#include <cstdint>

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

// A buffer crossing the size at which it is mapped on its own: the values survive every move
// between the two kinds of memory, a mapped buffer starts on a huge-page boundary, and freeing
// unmaps exactly what was mapped (a wrong length would unmap a neighbour or leak).
TEST(LargeVector, ValuesSurviveGrowingAcrossTheMappedSize) {
    const std::size_t n = 3 * kHugePageBytes / sizeof(double) + 5;
    LargeVector<double> v;
    for (std::size_t i = 0; i < n; ++i) {
        v.push_back(static_cast<double>(i));
    }
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % kHugePageBytes, 0u);
    LargeVector<double> copy(v);
    v.resize(16);
    v.shrink_to_fit();
    for (std::size_t i = 0; i < n; i += 4099) {
        ASSERT_EQ(copy[i], static_cast<double>(i));
    }
    EXPECT_EQ(v[15], 15.0);
    copy.swap(v);
    EXPECT_EQ(copy.size(), 16u);
    EXPECT_EQ(v.back(), static_cast<double>(n - 1));
}
