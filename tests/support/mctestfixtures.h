// Small fixtures every test folder uses: parameter-row names and host cancel queries.
#pragma once

#include "mccommon/hostinterfaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace mctest {

//! Test names from the parameter rows' fName: INSTANTIATE_TEST_SUITE_P(..., mctest::ByName()).
struct ByName {
    template <class T> std::string operator()(const ::testing::TestParamInfo<T>& row) const {
        return row.param.fName;
    }
};

//! A host cancel query that answers no to its first n questions and yes from then on (from
//! any thread).
class CancelAfter : public MCCommon_800::MCQueryCancel {
public:
    explicit CancelAfter(int n) : fLeft(n) {}
    bool IsCancelled() const override { return fLeft.fetch_sub(1) <= 0; }

private:
    mutable std::atomic<int> fLeft; //!< questions still answered no
};

//! A host cancel query that answers yes once raised (from any thread).
struct FlagCancel : MCCommon_800::MCQueryCancel {
    bool IsCancelled() const override { return fbRaised.load(); }
    std::atomic<bool> fbRaised{false};
};

} // namespace mctest
