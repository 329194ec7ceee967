// The contract both algorithms meet toward the host, through a minimal algorithm built on the
// shared base.
#include "component/mcspcomponent.h"
#include "mctestfixtures.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace MCMCSP_800;
using MCCommon_800::MCQueryCancel;
using MCCommon_800::MultiPassRecordIter;
using MCCommon_800::ProgressListener;
using MCCommon_800::ProgressReport;

namespace {

struct FakeResults {
    int fValue = 42; //!< something to point at
};

//! The smallest algorithm on the shared base: BuildModel asks the cancel record once, as the
//! data passes do, and otherwise succeeds at once.
class TestAlgorithm : public MCAlgorithmCommon<TestAlgorithm> {
public:
    MCStatus BuildModel(MultiPassRecordIter& /*data*/, MultiPassRecordIter* /*other*/) override {
        fStatus = fCancelInfo.WillCancel() ? MCStatus(MCSPStatus::kCancelled, false) : MCStatus();
        fbModelBuilt = fStatus.IsOK();
        return fStatus;
    }
    MCStatus GetOutputStats(FakeResults*& out) { return HandOutResults(&fResults, out); }
    void Display(std::ostream& /*os*/) const override {}

    void StoreProgressListener(ProgressListener* listener) { fpListener = listener; }
    void StoreCancelPointer(MCQueryCancel* cancel) { fpCancel = cancel; }

    ProgressListener* fpListener = nullptr; //!< what the settings copy would hold
    MCQueryCancel* fpCancel = nullptr;      //!< what the settings copy would hold
    FakeResults fResults;                   //!< the owned results
};

class NullListener : public ProgressListener {
public:
    void Report(const ProgressReport& /*report*/) override {}
};

} // namespace

// Results before a build are refused and the refusal is remembered as the status; the export
// checks the build, then the stream, and writes nothing.
TEST(AlgorithmContract, ResultsAndExportNeedABuildAndAGoodStream) {
    TestAlgorithm algorithm;
    FakeResults* out = &algorithm.fResults;
    EXPECT_EQ(algorithm.GetOutputStats(out).GetErrorCode(), MCSPStatus::kNoData);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(algorithm.GetStatus().GetErrorCode(), MCSPStatus::kNoData);
    std::ostringstream good;
    EXPECT_EQ(algorithm.ExportModel(good, nullptr).GetErrorCode(), MCSPStatus::kModelNotBuilt);

    MCCommon_800::MCMemoryRecordIter data;
    ASSERT_TRUE(algorithm.BuildModel(data, nullptr).IsOK());
    EXPECT_TRUE(algorithm.GetOutputStats(out).IsOK());
    EXPECT_EQ(out, &algorithm.fResults);
    EXPECT_TRUE(algorithm.GetStatus().IsOK());
    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    EXPECT_EQ(algorithm.ExportModel(bad, nullptr).GetErrorCode(), MCSPStatus::kBadStream);
    MCXML_800::MCApplicInfo4XML info{"host", "1"};
    EXPECT_TRUE(algorithm.ExportModel(good, &info).IsOK());
    EXPECT_TRUE(good.str().empty());
}

// Null pointers leave earlier ones in place; the host's cancel query and Cancel (which the host
// calls from its signal thread) reach the cancel record.
TEST(AlgorithmContract, NullPointersLeaveEarlierOnesInPlaceAndCancelsReachTheBuild) {
    TestAlgorithm algorithm;
    NullListener listener;
    mctest::FlagCancel cancel;
    algorithm.SetProgressListener(&listener);
    algorithm.SetCancelPtr(&cancel);
    algorithm.SetProgressListener(nullptr);
    algorithm.SetCancelPtr(nullptr);
    EXPECT_EQ(algorithm.fpListener, &listener);
    EXPECT_EQ(algorithm.fpCancel, &cancel);
    cancel.fbRaised = true;
    MCCommon_800::MCMemoryRecordIter data;
    EXPECT_EQ(algorithm.BuildModel(data, nullptr).GetErrorCode(), MCSPStatus::kCancelled);
    EXPECT_FALSE(algorithm.IsModelBuilt());
    TestAlgorithm cancelled;
    cancelled.Cancel();
    EXPECT_EQ(cancelled.BuildModel(data, nullptr).GetErrorCode(), MCSPStatus::kCancelled);
}
