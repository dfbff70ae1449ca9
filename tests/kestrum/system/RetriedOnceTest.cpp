// The once-only set-up that a failure leaves to be tried again, on its own and with callers
// racing for it.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kestrum/system/RetriedOnce.h"

namespace kestrum {
namespace {

TEST(RetriedOnce, AFailedRunIsTriedAgainAndASuccessfulOneNever) {
    RetriedOnce once;
    int runs = 0;
    const auto failing = [&] {
        ++runs;
        throw std::runtime_error("not yet");
    };
    EXPECT_THROW(once.Run(failing), std::runtime_error);
    EXPECT_THROW(once.Run(failing), std::runtime_error);
    EXPECT_FALSE(once.Done());
    once.Run([&] { ++runs; });
    EXPECT_TRUE(once.Done());
    once.Run(failing);
    EXPECT_EQ(runs, 3);
}

// Racing callers: the first ones fail in turn, one succeeds, and none runs after it; every
// caller returns.
TEST(RetriedOnce, RacingCallersRunTheSetUpUntilOneSucceeds) {
    RetriedOnce once;
    int runs = 0;  // guarded by the set-up's own lock
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&] {
            try {
                once.Run([&] {
                    if (++runs <= 3) throw std::runtime_error("not yet");
                });
            } catch (const std::runtime_error&) {
                ++failures;
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(failures.load(), 3);
    EXPECT_TRUE(once.Done());
}

}  // namespace
}  // namespace kestrum
