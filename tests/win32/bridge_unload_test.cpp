// Unloading the bridge. It runs under the loader lock, where the library does
// nothing: a feed the expert advisor left open is not closed there.
#include <gtest/gtest.h>

#include "bridge/quorbridge_api.h"
#include "common/socket_wait.h"
#include "tests/win32/support/harness.h"

using namespace std::chrono_literals;

TEST(BridgeUnload, UnloadingTheLibraryTouchesNoFeed) {
    HMODULE library = LoadLibraryA(harness::BridgeLibrary().c_str());
    ASSERT_NE(library, nullptr);
    quorbridge::Api api;
    ASSERT_TRUE(api.Load(library));
    ASSERT_EQ(api.WSAStart(), 0);
    harness::Listener listener;
    ASSERT_NE(api.OpenFeed(listener.Port()), 0);
    ScopedSocket peer = listener.Accept();
    ASSERT_TRUE(peer.valid());

    ASSERT_TRUE(FreeLibrary(library));
    ASSERT_EQ(GetModuleHandleA(harness::kBridgeFile), nullptr);  // really unloaded
    EXPECT_FALSE(WaitReadable(peer.get(), 500ms));  // the connection neither ended nor sent
}
