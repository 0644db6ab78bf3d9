#pragma once
// The bridge of this build (harness::BridgeLibrary), loaded in-process once
// for a test suite as the expert advisor loads it, with its exports and
// Winsock started: the base of the fixtures that call the exports directly.
#include <gtest/gtest.h>
#include <windows.h>

#include "bridge/quorbridge_api.h"
#include "tests/win32/support/harness.h"

class LoadedBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        library_ = LoadLibraryA(harness::BridgeLibrary().c_str());
        ASSERT_NE(library_, nullptr);
        ASSERT_TRUE(api_.Load(library_));
        ASSERT_EQ(api_.WSAStart(), 0);
    }

    inline static HMODULE library_ = nullptr;
    inline static quorbridge::Api api_;
};
