// The rights list the host answers: the database takes right 1 out of it, however the list
// writes it ("01" is right 1 to the module), and leaves every other code as the settings give
// it.
#include <gtest/gtest.h>

#include "kestrum/automation/HostContext.h"

namespace kestrum {
namespace {

TEST(RightsTest, WithoutRightOneKeepsEveryOtherCodeInOrder) {
    struct Case {
        const char* rights;
        const char* without;
        bool held;
    };
    constexpr Case kCases[] = {
        {"1", "", true},           {"1&&5", "5", true},         {"5&&1", "5", true},
        {"2&&1&&3", "2&&3", true}, {"11&&15", "11&&15", false}, {"", "", false},
        {"5", "5", false},         {"10&&01", "10", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rights);
        EXPECT_EQ(WithoutRight(c.rights, kModifyRight), c.without);
        EXPECT_EQ(HoldsRight(c.rights, kModifyRight), c.held);
    }
}

}  // namespace
}  // namespace kestrum
