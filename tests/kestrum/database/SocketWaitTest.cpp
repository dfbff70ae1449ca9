// Waiting on a socket with a deadline, over a real socket pair.
#include <gtest/gtest.h>

#include <chrono>

#include "kestrum/database/SocketWait.h"
#include "tests/kestrum/TestSockets.h"

namespace kestrum::database {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class SocketWaitTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(test::MakeSocketPair(ends_)); }
    void TearDown() override {
        for (int end : ends_)
            if (end >= 0) test::CloseSocket(end);
    }
    int ends_[2] = {-1, -1};
};

TEST_F(SocketWaitTest, ReadWaitsForDataUntilTheDeadline) {
    const auto start = Clock::now();
    EXPECT_EQ(WaitForSocket(ends_[0], true, start + 50ms), SocketWaitResult::TimedOut);
    EXPECT_GE(Clock::now() - start, 50ms);  // it never gives up early
    // A deadline already passed still looks once.
    ASSERT_EQ(test::WriteSocket(ends_[1], "x", 1), 1);
    EXPECT_EQ(WaitForSocket(ends_[0], true, start), SocketWaitResult::Ready);
}

TEST_F(SocketWaitTest, WriteIsReadyOnAnEmptySocket) {
    EXPECT_EQ(WaitForSocket(ends_[0], false, Clock::now() + 1s), SocketWaitResult::Ready);
}

TEST_F(SocketWaitTest, AClosedPeerIsReadyAndAnInvalidSocketFails) {
    test::CloseSocket(ends_[1]);
    ends_[1] = -1;
    EXPECT_EQ(WaitForSocket(ends_[0], true, Clock::now() + 1s), SocketWaitResult::Ready);
    EXPECT_EQ(WaitForSocket(-1, true, Clock::now() + 1s), SocketWaitResult::Failed);
}

}  // namespace
}  // namespace kestrum::database
