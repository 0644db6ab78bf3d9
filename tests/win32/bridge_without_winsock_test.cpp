// The bridge in a process that has not started Windows Sockets.
#include <gtest/gtest.h>

#include "bridge/quorbridge_api.h"
#include "tests/win32/support/harness.h"

TEST(BridgeWithoutWinsock, FindsNoPortAndOpensNoFeedUntilWSAStart) {
    HMODULE library = LoadLibraryA(harness::BridgeLibrary().c_str());
    ASSERT_NE(library, nullptr);
    quorbridge::Api api;
    ASSERT_TRUE(api.Load(library));
    EXPECT_EQ(api.GetPort(), 10000);
    EXPECT_EQ(api.OpenFeed(2001), 0);
    EXPECT_EQ(api.WSAStart(), 0);
    const int port = api.GetPort();
    EXPECT_GE(port, 2001);
    EXPECT_LT(port, 10000);
}
