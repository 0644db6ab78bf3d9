#pragma once
// A ladder shown in a test window of this process with its depth feed
// connected to a server of the test's own, which has received the
// subscription: from then on the feed reads what the test sends.
#include <gtest/gtest.h>

#include <chrono>

#include "panel/dom/ladder.h"
#include "tests/win32/support/gui.h"
#include "tests/win32/support/harness.h"
#include "tests/win32/support/ladder_host.h"

class LadderFeedFixture : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace std::chrono_literals;
        ShowLadder(dom_, host_.Handle());
        server_ = listener_.Accept(5s);
        ASSERT_TRUE(server_.valid());
        ASSERT_EQ(harness::ReceiveBytes(server_.get(), 6, 5s), "EURUSD");
    }

    gui::HostWindow host_{160, 260};
    harness::Listener listener_;
    ScopedSocket server_;
    CDom dom_{"127.0.0.1", listener_.Port()};
};
