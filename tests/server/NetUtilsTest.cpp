// Disk shares (none on this platform) and the operating-system error.
#include <gtest/gtest.h>


#include "server/NetUtils.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::AssertionOf;

TEST(NetUtils, DiskSharesAreAnEmptyList) {
    TStringList shares;
    shares.Add("old=/srv/old");
    GetDiskShares("", &shares);
    EXPECT_EQ(shares.Count(), 0);
    GetDiskShares("other-machine", &shares);
    EXPECT_EQ(shares.Count(), 0);
    EXPECT_EQ(AssertionOf([] { GetDiskShares("", nullptr); }), "Assertion failure");
}

// The code and message of the EOSError that RaiseOSError(code) raises.
std::pair<int32_t, std::string> NetOSErrorOf(int32_t code) {
    try {
        RaiseOSError(code);
    } catch (const EOSError& error) {
        return {error.ErrorCode(), error.Message()};
    }
    return {-1, "nothing raised"};
}

TEST(NetUtils, OSErrorsCarryTheirCodeAndTheSystemText) {
    EXPECT_EQ(NetOSErrorOf(2), std::make_pair(2, std::string("System Error.  Code: 2.\r\nNo such file or directory")));
    EXPECT_EQ(NetOSErrorOf(0), std::make_pair(0, std::string("A call to an OS function failed")));
}

} // namespace
} // namespace korvo
