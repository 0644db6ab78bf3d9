/*
 * Feeds short texts to the gateway's configuration reader, its replay settings and its recording
 * parser, and checks what they accept as well as the wording of their faults. Each reader adds its
 * faults to a list of strings, which the tests join into one text and search for fragments. A
 * configuration is first parsed into a GatewayConfig; where the sources matter, MakeSources then
 * runs on that config with the same list, so the faults of both stages stand together. Recordings
 * and replay delays are tested directly, without a gateway.
 */
#include <gtest/gtest.h>

#include <limits>

#include "gateway/config.h"
#include "gateway/replay_source.h"
#include "gateway/sources.h"

namespace {

// Both symbols name a source whose section comes later, so names can only be resolved once the
// whole text is read. Another test inserts keys before the first "linger_s", which therefore has
// to stay inside [listen].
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

// Ends each fault with a newline, so a fragment that is searched for cannot match across two
// faults. An empty list gives an empty text.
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
    // The size is asserted before the lookups below, because operator[] adds an empty entry for a
    // missing name and would change the count.
    ASSERT_EQ(config.symbols.size(), 2u);
    EXPECT_EQ(config.symbols["USDJPY"].instrument, "USD/JPY");
    EXPECT_EQ(config.symbols["USDJPY"].digits, 3);
    EXPECT_EQ(config.sources["venue"].type, "fix");
    // A source's values stay text, here "9878", while the port of [listen] is read as a number.
    EXPECT_EQ(config.sources["venue"].Get("port"), "9878");
}

// Each text has to be refused, and the expected fragment holds just the part that identifies the
// fault. EURUSDX, for example, has seven characters, one more than a symbol may have, and digits =
// 99 stands on the fourth line, which the message has to quote.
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
        // The ftp case is the one that carries this password, so it is there that a message
        // quoting the section's values would show.
        EXPECT_EQ(Joined(errors).find("hunter2"), std::string::npos);
    }
}

// Every fault of a file shows in one reading, each on its own line, the
// faults of its syntax and of its values alike, with the checks the real
// start makes (the sources' own values are MakeSources', which both run).
TEST(GatewayConfig, FindsEveryFaultInOnePassWithTheChecksOfTheRealStart) {
    // The numbers on the right are the line numbers that the expected faults quote, so a line
    // added or removed here shifts the ones below it.
    const char* text =
        "[listen]\n"                       // 1
        "address = 999.1.1.1\n"            // 2
        "port = 7001\n"                    // 3
        "port = 7002\n"                    // 4
        "listen_backlog = 0\n"             // 5
        "bogus line\n"                     // 6
        "[symbol EURUSD]\n"                // 7
        "source = recorded\n"              // 8
        "instrument = EUR/USD\n"           // 9
        "[symbol EURUSD]\n"                // 10
        "instrument = other\n"             // 11
        "[listen]\n"                       // 12
        "[source recorded]\n"              // 13
        "type = replay\n"                  // 14
        "file = /nonexistent/demo.replay\n"  // 15
        "speed = fast\n"                   // 16
        "loop = maybe\n"                   // 17
        "spede = 2\n"                      // 18
        "[source venue]\n"                 // 19
        "type = fix\n"                     // 20
        "hots = 127.0.0.1\n"               // 21
        "api_token = hunter2\n";           // 22
    // Each fault is searched for on its own, so their order does not matter. The last three name
    // the section instead of a line.
    const char* const faults[] = {
        "line 2: address \"999.1.1.1\" is not an IPv4 address",
        "line 4: \"port\" is given twice in [listen] (first on line 3)",
        "line 5: bad value for \"listen_backlog\"",
        "line 6: expected key = value",
        "line 10: [symbol EURUSD] is given twice (first on line 7)",
        "line 12: [listen] is given twice (first on line 1)",
        "line 18: unknown key \"spede\" for a replay source",
        "line 21: unknown key \"hots\" for a fix source",
        "line 22: unknown key \"api_token\" for a fix source",
        "[source recorded]: speed must be a number",
        "[source recorded]: loop must be true or false, not \"maybe\"",
        "[source recorded]: cannot read the recording \"/nonexistent/demo.replay\"",
    };
    GatewayConfig config;
    std::vector<std::string> errors;
    // The result is left unchecked on purpose of the next step: MakeSources runs although parsing
    // has found faults, and has to keep those already in the list.
    ParseGatewayConfig(text, config, errors);
    std::map<std::string, std::unique_ptr<DepthSource>> sources;
    EXPECT_FALSE(MakeSources(config, sources, errors));
    const std::string all = Joined(errors);
    for (const char* fault : faults) EXPECT_NE(all.find(fault), std::string::npos) << fault << "\n" << all;
    EXPECT_EQ(all.find("hunter2"), std::string::npos);
    EXPECT_EQ(config.symbols["EURUSD"].instrument, "EUR/USD") << "a section given twice is not read over the first";
    EXPECT_EQ(config.port, 7001) << "a key given twice is not read over the first";
}

TEST(GatewayConfig, ReadsTheSessionLimitsAndTheListenBacklog) {
    GatewayConfig config;
    std::vector<std::string> errors;
    std::string text = kGood;
    text.insert(text.find("linger_s"), "max_sessions = 500\nmax_sessions_per_address = 40\nlisten_backlog = 4096\n");
    ASSERT_TRUE(ParseGatewayConfig(text, config, errors)) << Joined(errors);
    EXPECT_EQ(config.maxSessions, 500);
    EXPECT_EQ(config.maxSessionsPerAddress, 40);
    EXPECT_EQ(config.listenBacklog, 4096);
}

// A replay's speed and loop: a speed that is not a number was read as 0, and
// 0 with a loop played without end, holding the source for ever.
TEST(ReplaySettings, TakesOnlyASpeedThatIsANumberAndNeverZeroWithALoop) {
    struct Case {
        const char* speed;  // null: not given
        const char* loop;
        bool valid;
    } cases[] = {
        {nullptr, nullptr, true}, {"1", "true", true},     {"0.5", "false", true}, {"1000", "true", true},
        {"0", "false", true},     {"0", nullptr, true},     {"0", "true", false},   {"fast", "false", false},
        {"", "false", false},     {"?2", "false", false},   {"-1", "false", false}, {"2x", "false", false},
        {"nan", "false", false},  {"inf", "false", false},  {"1e9", "true", false}, {"0.001", "true", false},
        {"1", "maybe", false},    {"1", "yes", false},      {"1", "", false},
    };
    for (const Case& c : cases) {
        SourceConfig source;
        source.name = "recorded";
        source.type = "replay";
        // With the type and file given, speed and loop are the only values that vary between the
        // cases.
        source.values = {{"type", "replay"}, {"file", "demo.replay"}};
        // A null leaves the key out, which is valid, while "" stores the key with an empty value,
        // which is refused.
        if (c.speed) source.values["speed"] = c.speed;
        if (c.loop) source.values["loop"] = c.loop;
        ReplaySettings settings;
        std::vector<std::string> errors;
        EXPECT_EQ(ReadReplaySettings(source, settings, errors), c.valid)
            << "speed " << (c.speed ? c.speed : "(none)") << ", loop " << (c.loop ? c.loop : "(none)") << "\n"
            << Joined(errors);
        // A bad pair gives exactly one fault. Speed 0 with loop "true" is refused as a
        // combination: 0 passes with "false", and "true" passes with speed 1.
        EXPECT_EQ(errors.size(), c.valid ? 0u : 1u) << Joined(errors);
    }
}

TEST(ReplayFile, ReadsEachLineStrictlyAndNamesTheLineOfEachFault) {
    struct Case {
        const char* line;
        const char* fault;  // null: a good line
    } cases[] = {
        {"0 EUR/USD reset", nullptr},
        {"5 EUR/USD upsert b1 bid 1.1 5", nullptr},
        {"5\tEUR/USD upsert a1 ask 1.1002 0.125\r", nullptr},
        {"7 EUR/USD remove b1", nullptr},
        {"9 EUR/USD stale the venue is closed", nullptr},
        {"2592000000 EUR/USD reset", nullptr},
        {"0[EUR/USD reset", "\"0[EUR/USD\" is not a time"},
        {"12abc reset", "\"12abc\" is not a time"},
        {"+5 EUR/USD reset", "is not a time"},
        {"-5 EUR/USD reset", "is not a time"},
        {"99999999999999999999 EUR/USD reset", "is not a time"},
        {"2592000001 EUR/USD reset", "past the longest recording"},
        {"9223372036854775807 EUR/USD reset", "is not a time"},
        {"5 EUR/USD reset now", "not a valid reset event"},
        {"5 EUR/USD upsert b1 bid 1.1 5 extra", "not a valid upsert event"},
        {"5 EUR/USD upsert b1 bid 1.1", "not a valid upsert event"},
        {"5 EUR/USD upsert b1 bid 1.1x 5", "not a valid upsert event"},
        {"5 EUR/USD upsert b1 bid nan 5", "not a valid upsert event"},
        {"5 EUR/USD upsert b1 bid 1.1 -5", "not a valid upsert event"},
        {"5 EUR/USD upsert b1 sideways 1.1 5", "not a valid upsert event"},
        {"5 EUR/USD remove", "not a valid remove event"},
        {"5 EUR/USD remove b1 b2", "not a valid remove event"},
        {"5 EUR/USD stale", "not a valid stale event"},
        {"5 EUR/USD move b1", "unknown event \"move\""},
        {"5 EUR/USD", "needs an instrument and an event"},
    };
    for (const Case& c : cases) {
        // The line is the third: after a comment and a good line at 0 ms.
        std::vector<std::string> errors;
        // The good line before it is at 0 ms, so a case at time 0 is not earlier than its
        // predecessor, and equal times are accepted. The longest time accepted, 2592000000 ms, is
        // 30 days; one millisecond more is refused.
        std::vector<ReplayLine> lines = ParseReplay(std::string("# recorded\n0 EUR/USD reset\n") + c.line + "\n", errors);
        if (!c.fault) {
            EXPECT_TRUE(errors.empty()) << c.line << "\n" << Joined(errors);
            EXPECT_EQ(lines.size(), 2u) << c.line;
            continue;
        }
        ASSERT_EQ(errors.size(), 1u) << c.line << "\n" << Joined(errors);
        EXPECT_EQ(errors[0].rfind("line 3: ", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.fault), std::string::npos) << c.line << "\n" << errors[0];
        // The faulty line is left out, but the good line before it is still returned.
        EXPECT_EQ(lines.size(), 1u) << c.line;
    }

    std::vector<std::string> errors;
    ParseReplay("10 EUR/USD reset\n9 EUR/USD reset\n", errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("line 2: time 9 ms is earlier than the line before (10)"), std::string::npos) << errors[0];

    // The longest wait a line may ask for, at the slowest speed, still fits the clock.
    const auto longest = ReplayDelay(kMaxReplayMs, kMinReplaySpeed);
    // A product that overflowed could come out negative or zero, so the sign is checked before the
    // upper bound of 366 days.
    EXPECT_GT(longest.count(), 0);
    EXPECT_LT(longest, std::chrono::hours(24 * 366));
    // A time far beyond the limit gives no longer delay than the limit itself, so ReplayDelay has
    // to cap its input before it scales it.
    EXPECT_LE(ReplayDelay(std::numeric_limits<long long>::max(), kMinReplaySpeed), longest);
}
