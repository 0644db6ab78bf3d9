// The ladder control fed by the depth gateway (quorvex-depthd, a native
// program that scripts/check_gateway_ladder.sh starts with a small recording
// and names in QUORVEX_GATEWAY_PORT).
#include <gtest/gtest.h>

#include <cstdlib>

#include "panel/dom/ladder.h"
#include "panel/widgets/skin/skin_ids.h"
#include "tests/win32/support/gui.h"
#include "tests/win32/support/ladder_host.h"

using namespace std::chrono_literals;

namespace {

int GatewayPort() {
    const char* port = std::getenv("QUORVEX_GATEWAY_PORT");
    return port ? std::atoi(port) : 0;
}

}  // namespace

TEST(GatewayLadder, TheGatewaysBookFillsTheLadder) {
    const int port = GatewayPort();
    ASSERT_NE(port, 0) << "run through scripts/check_gateway_ladder.sh, which starts the gateway";
    gui::HostWindow host{160, 260};
    CDom dom{"127.0.0.1", port};
    ShowLadder(dom, host.Handle());
    // The recording: bids 25 at 1.0999 and 5 at 1.0998, an ask of 12 at 1.1003, and
    // an ask at 1.1004 that came and went.
    ASSERT_TRUE(gui::PumpUntil([&] { return dom.AskTotal().Text() == "1.2M"; }, 10s)) << dom.AskTotal().Text();
    EXPECT_EQ(dom.BidVolumeCell(7).Text(), "2.5M");  // 1.0999
    EXPECT_EQ(dom.BidVolumeCell(8).Text(), "0.5M");  // 1.0998
    EXPECT_EQ(dom.AskVolumeCell(4).Text(), "1.2M");  // 1.1003
    EXPECT_EQ(dom.AskVolumeCell(3).Text(), "");      // 1.1004, removed
    EXPECT_EQ(dom.BidTotal().Text(), "3.0M");
}
