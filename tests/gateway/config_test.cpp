#include <gtest/gtest.h>

#include "gateway/config.h"

namespace {

const char* const kGood = R"(# a gateway for two symbols
[listen]
address = 127.0.0.1
port = 7001
linger_s = 30

[symbol EURUSD]
source = venue
instrument = EUR/USD
digits = 5

[symbol USDJPY]
source = venue
instrument = USD/JPY
digits = 3

[source venue]
type = fix
host = 127.0.0.1
port = 9878
password = hunter2
)";

std::string Joined(const std::vector<std::string>& errors) {
    std::string text;
    for (const std::string& error : errors) text += error + "\n";
    return text;
}

}  // namespace

TEST(GatewayConfig, ReadsListenAddressSymbolTableAndSources) {
    GatewayConfig config;
    std::vector<std::string> errors;
    ASSERT_TRUE(ParseGatewayConfig(kGood, config, errors)) << Joined(errors);
    EXPECT_EQ(config.address, "127.0.0.1");
    EXPECT_EQ(config.port, 7001);
    ASSERT_EQ(config.symbols.size(), 2u);
    EXPECT_EQ(config.symbols["USDJPY"].instrument, "USD/JPY");
    EXPECT_EQ(config.symbols["USDJPY"].digits, 3);
    EXPECT_EQ(config.sources["venue"].type, "fix");
    EXPECT_EQ(config.sources["venue"].Get("port"), "9878");
}

TEST(GatewayConfig, NamesEachFaultWithItsLineAndNeverACredential) {
    struct Case {
        const char* text;
        const char* fault;
    } cases[] = {
        {"[listen]\nport = 70000\n", "line 2: bad value for \"port\""},
        {"[listen]\nport = 1\n[symbol EURUSDX]\n", "longer than the six characters"},
        {"[listen]\nport = 1\n[symbol A]\nsource = nowhere\ninstrument = A\n", "names source \"nowhere\""},
        {"[listen]\nport = 1\n[symbol A]\nsource = s\n[source s]\ntype = ftp\npassword = hunter2\n", "no known type"},
        {"[listen]\nport = 1\n[symbol A]\ndigits = 99\n", "line 4: digits must be 0 to 10"},
        {"[listen]\nport 1\n", "line 2: expected key = value"},
        {"[lisen]\n", "line 1: unknown section [lisen]"},
        {"[listen]\naddress = 127.0.0.1\n", "[listen] needs a port"},
    };
    for (const Case& c : cases) {
        GatewayConfig config;
        std::vector<std::string> errors;
        EXPECT_FALSE(ParseGatewayConfig(c.text, config, errors)) << c.text;
        EXPECT_NE(Joined(errors).find(c.fault), std::string::npos) << c.text << "\n" << Joined(errors);
        EXPECT_EQ(Joined(errors).find("hunter2"), std::string::npos);
    }
}
