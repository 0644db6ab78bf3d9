// The panel's command line, which the bridge writes and Windows hands over
// as a C string: any bytes up to the first zero byte. Checks that the fields
// are those of the blank-separated text read as atoi reads them (saturating
// at 32 bits), that the depth endpoint comes only from a sixth field, and
// that whatever a complete line gives the panel's displays stays bounded
// work with finite results: price format, spread text, a ladder refresh,
// the depth endpoint and its subscription.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "fuzz/fuzz_check.h"
#include "panel/dom/depth_endpoint.h"
#include "panel/dom/ladder_model.h"
#include "panel/protocol/command_line.h"
#include "panel/protocol/numbers.h"
#include "panel/protocol/split.h"
#include "panel/widgets/value_format.h"

namespace {

int32_t Atoi(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);  // saturates at 64 bits
    return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string line = bytes.substr(0, bytes.find('\0'));
    const CommandLine parsed = ParseCommandLine(line);
    const std::vector<std::string> fields = Split(line, ' ');
    auto field = [&](std::size_t n) { return n <= fields.size() ? fields[n - 1] : std::string(); };
    const std::string shown = Show(line.substr(0, 300));

    FUZZ_CHECK(parsed.fieldCount == static_cast<int>(fields.size()), "field count of " + shown);
    FUZZ_CHECK(parsed.port == Atoi(field(1)) && parsed.symbol == field(2) && parsed.digits == Atoi(field(3)) &&
                   parsed.chartWindow == Atoi(field(4)),
               "fields 1 to 4 of " + shown);
    if (fields.size() >= 6)
        FUZZ_CHECK(parsed.depthPort == Atoi(field(5)) && parsed.depthHost == field(6), "depth fields of " + shown);
    else
        FUZZ_CHECK(parsed.depthPort == 0 && parsed.depthHost.empty(), "depth endpoint without six fields: " + shown);
    const std::string error = CommandLineError(parsed);
    FUZZ_CHECK(error.empty() == (parsed.IsComplete() && parsed.digits >= 0 && parsed.digits <= kMaxDigits),
               "refusal of " + shown + ": \"" + error + "\"");
    if (!error.empty()) return 0;  // the panel ends with its bad-command-line exit

    const DepthEndpoint endpoint = MakeDepthEndpoint(parsed.depthHost, parsed.depthPort);
    const bool usable = parsed.depthHost.size() <= DepthEndpoint::kMaxHost && !parsed.depthHost.empty() &&
                        (static_cast<uint32_t>(parsed.depthPort) & 0xFFFFu) != 0;
    FUZZ_CHECK(endpoint.Usable() == usable, "depth endpoint of " + shown);
    FUZZ_CHECK(SubscriptionBytes(parsed.symbol) == parsed.symbol.substr(0, 6) + std::string(1, '\0'),
               "subscription for " + shown);

    const int digits = parsed.digits;
    const int precision = PricePrecision(digits);
    FUZZ_CHECK(PriceFormat(precision) == "%0." + std::to_string(precision) + "f", "price format for " + shown);
    const std::string spread = SpreadText(0.00012, SpreadDigits(digits));
    FUZZ_CHECK(spread.size() <= 7, "spread text " + Show(spread) + " for " + shown);

    LadderModel ladder;
    ladder.SetDigits(digits);
    ladder.SetPrices(1.1, 1.1002);
    const LadderView view = ladder.Refresh(DepthBooks());
    for (const LadderRow& row : view.rows)
        FUZZ_CHECK(std::isfinite(row.price), "ladder price " + Show(row.price) + " for " + shown);
    return 0;
}
