// Order command texts for any values, extreme doubles among them (NaN,
// infinities, 1e300, the largest and smallest doubles, raw bit patterns).
// Checks:
// - a command whose text fits travels in one 64-byte frame: the text, zero
//   bytes, "#" in the last byte; a longer text gets no frame at all;
// - ordinary values always fit;
// - a text is NAME:fields$ with one "$" at its end, no "#" and no zero byte;
//   its numbers read back as the values, to the decimals each keeps;
// - the side guards: no text for a pending or stop-limit order without a side.
#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "fuzz/fuzz_check.h"
#include "panel/protocol/order_commands.h"
#include "panel/protocol/split.h"

namespace {

// Mixes four kinds of value, because a uniform draw would hardly ever hit NaN, an infinity or a
// rounding boundary. The range up to 998 lets runs reach the ordinary values tested at the end;
// the wide one adds negatives and long numbers.
double AnyDouble(FuzzedDataProvider& in) {
    static const double kExtremes[] = {
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY,
        1e300, -1e300, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, std::numeric_limits<double>::denorm_min(), -0.0, 0.0,
        1e15, 1e16, -1e16, 99999.999995, 0.000005, 0.005, 0.05, 0.15, 1.234565, 100, 200};
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return kExtremes[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kExtremes / sizeof kExtremes[0] - 1)];
    case 1: {
        const uint64_t bits = in.ConsumeIntegral<uint64_t>();
        double value;
        // Copying the bytes is the defined way to reinterpret them; any of the 64-bit patterns may
        // come out, subnormals and NaNs with odd payloads included.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case 2:
        return in.ConsumeFloatingPointInRange(0.0, 998.0);
    default:
        return in.ConsumeFloatingPointInRange(-1e7, 1e7);
    }
}

// The shape of a text after its name: seven numbers, one percentage, a loss percentage with the
// tick count, or the tick count alone.
enum class Form { Trade, ClosePercent, LossPrevention, TickOnly };
struct Expected {
    int id;
    Form form;
};
// The catalogue as the terminal sees it: which ids send what kind of text.
constexpr Expected kCatalogue[] = {
    {11, Form::Trade}, {10, Form::Trade}, {38, Form::Trade}, {37, Form::Trade}, {36, Form::Trade},
    {33, Form::ClosePercent}, {32, Form::ClosePercent}, {3, Form::ClosePercent}, {2, Form::ClosePercent},
    {39, Form::LossPrevention}, {40, Form::TickOnly}, {41, Form::TickOnly}, {42, Form::TickOnly},
    {43, Form::TickOnly}, {44, Form::TickOnly}, {45, Form::TickOnly}, {46, Form::TickOnly}, {47, Form::TickOnly},
};

// A number field written with `decimals` decimals reads back as `value`
// with the C library's reader, as a terminal reads it.
bool Carries(const std::string& field, double value, int decimals) {
    if (!std::isfinite(value)) return true;  // no reading back to ask for
    char* end = nullptr;
    const double back = std::strtod(field.c_str(), &end);
    // The reader must stop at the field's end, so trailing characters fail. The tolerance is half
    // a unit of the last decimal, a hair wider for binary rounding: 0.125 at 2 decimals may read
    // back as 0.12 or 0.13, both 0.005 away. The relative part matters for huge values, where a
    // double's own spacing exceeds that half unit.
    return *end == '\0' && std::fabs(back - value) <= 0.5000001 * std::pow(10.0, -decimals) + 1e-14 * std::fabs(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The upper bound is one past the last index on purpose: that extra pick draws an arbitrary
    // id, so ids outside the catalogue are tried too.
    const std::size_t pick = input.ConsumeIntegralInRange<std::size_t>(0, std::size(kCatalogue));
    const int id = pick < std::size(kCatalogue) ? kCatalogue[pick].id : input.ConsumeIntegral<int>();
    OrderValues v;
    for (double* value : {&v.bid, &v.ask, &v.volume, &v.stopLoss, &v.takeProfit, &v.closePercent,
                          &v.extra.pendingPrice, &v.extra.lossPercent, &v.extra.stopLimitPrice,
                          &v.extra.trailingDistance, &v.extra.breakevenDistance, &v.extra.breakevenPercent})
        *value = AnyDouble(input);
    // For both sides 0 means none, 1 buy and 2 sell, as the suffix check below reads them.
    v.extra.pendingSide = input.ConsumeIntegralInRange(0, 2);
    v.extra.stopLimitSide = input.ConsumeIntegralInRange(0, 2);
    v.extra.lossType = input.ConsumeIntegralInRange(0, 2);
    v.tickCount = input.ConsumeIntegral<int32_t>();

    const auto text = OrderCommandText(id, v);
    // Looked up by id and not by the pick above, since an arbitrary id can happen to be one of the
    // catalogue's. It stays null for an unknown id, which must then give no text.
    const Expected* expected = nullptr;
    for (const Expected& e : kCatalogue)
        if (e.id == id) expected = &e;
    const std::string what = "command " + std::to_string(id) + ": " + (text ? Show(*text) : std::string("none"));
    FUZZ_CHECK(FindOrderCommand(id).has_value() == (expected != nullptr), what);
    if (!expected) {
        FUZZ_CHECK(!text, what);
        return 0;
    }
    // Only these three ids depend on a side. They leave here when it is 0, so the form checks
    // below can take any side other than 1 as a sell.
    const bool pending = id == 38 || id == 37;
    const bool stopLimit = id == 36;
    if ((pending && v.extra.pendingSide == 0) || (stopLimit && v.extra.stopLimitSide == 0)) {
        FUZZ_CHECK(!text, "sent without a side: " + what);
        return 0;
    }
    FUZZ_CHECK(text.has_value(), what);

    // The text's shape and numbers.
    FUZZ_CHECK(!text->empty() && text->back() == '$' && text->find('$') == text->size() - 1 &&
                   text->find_first_of(std::string("#\0", 2)) == std::string::npos,
               what);
    // The closing "$" is cut off first, so it doesn't end up in the last field and spoil its
    // number. Fields[0] is then the command's name; the digits 1 and 2 are allowed in it for
    // TYPE_1 and TYPE_2.
    const std::vector<std::string> fields = Split(text->substr(0, text->size() - 1), ':');
    bool carries = !fields.empty() && !fields[0].empty() && fields[0].find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_12") == std::string::npos;
    const std::string tick = std::to_string(v.tickCount);
    switch (expected->form) {
    case Form::Trade: {
        // A market order carries the quote of its own side, 11 the ask and 10 the bid; the others
        // carry the price set for them.
        const double price = id == 11 ? v.ask : id == 10 ? v.bid : pending ? v.extra.pendingPrice : v.extra.stopLimitPrice;
        const int side = pending ? v.extra.pendingSide : v.extra.stopLimitSide;
        if (pending || stopLimit) {
            const std::string suffix = side == 1 ? "_BUY" : "_SELL";
            // The name must be longer than the suffix, which keeps the subtraction from wrapping
            // and refuses a bare "_BUY".
            carries = carries && fields[0].size() > suffix.size() &&
                      fields[0].compare(fields[0].size() - suffix.size(), suffix.size(), suffix) == 0;
        }
        // In the order of the text's fields, and matched by index with the decimals below: the
        // price keeps 5, the volume 2, the rest 1.
        const double values[] = {price, v.volume, v.stopLoss, v.takeProfit, v.extra.trailingDistance,
                                 v.extra.breakevenDistance, v.extra.breakevenPercent};
        const int decimals[] = {5, 2, 1, 1, 1, 1, 1};
        // The name and seven numbers. This count has to be checked before the loop, which reads up
        // to fields[7] and stops at the first number that fails.
        carries = carries && fields.size() == 8;
        for (int i = 0; carries && i < 7; ++i) carries = Carries(fields[i + 1], values[i], decimals[i]);
        break;
    }
    case Form::ClosePercent:
        carries = carries && fields.size() == 2 && Carries(fields[1], v.closePercent, 2);
        break;
    case Form::LossPrevention:
        // With loss type 0 the percentage is ignored and the field must be exactly "0.0", even if
        // lossPercent holds NaN or 1e300.
        carries = carries && fields.size() == 3 && fields[2] == tick &&
                  (v.extra.lossType == 0 ? fields[0] == "TYPE_NONE" && fields[1] == "0.0"
                                         : fields[0] == (v.extra.lossType == 1 ? "TYPE_1" : "TYPE_2") &&
                                               Carries(fields[1], v.extra.lossPercent, 1));
        break;
    case Form::TickOnly:
        carries = carries && fields.size() == 2 && fields[1] == tick;
        break;
    }
    FUZZ_CHECK(carries, what + " for price " + Show(v.bid) + "/" + Show(v.ask) + "/" + Show(v.extra.pendingPrice) + "/" +
                            Show(v.extra.stopLimitPrice) + ", volume " + Show(v.volume) + ", " + Show(v.stopLoss) + ", " +
                            Show(v.takeProfit) + ", " + Show(v.extra.trailingDistance) + ", " +
                            Show(v.extra.breakevenDistance) + ", " + Show(v.extra.breakevenPercent) + ", percent " +
                            Show(v.closePercent) + "/" + Show(v.extra.lossPercent));

    // The frame.
    const auto frame = MakeOrderFrame(*text);
    static_assert(sizeof(OrderFrame) == 64, "a frame is 64 bytes");
    // The last byte is taken by "#", so 63 characters are the most that fit: a text of 63 fills
    // bytes 0 to 62, and one of 64 must be refused.
    if (text->size() > 63) {
        FUZZ_CHECK(!frame, "a frame for a text of " + std::to_string(text->size()) + " characters");
    } else {
        FUZZ_CHECK(frame.has_value(), what);
        FUZZ_CHECK(std::memcmp(frame->data(), text->data(), text->size()) == 0, "frame text of " + what);
        // Every byte between text and "#" is checked, so nothing left over can follow the "$": a
        // 20-character text needs zeros in bytes 20 to 62. A full text leaves none to check.
        for (std::size_t i = text->size(); i < 63; ++i) FUZZ_CHECK((*frame)[i] == '\0', "frame byte " + std::to_string(i));
        FUZZ_CHECK((*frame)[63] == '#', "last frame byte of " + what);
    }

    // Ordinary values of a trader always fit their frame.
    const bool ordinary = v.bid >= 0 && v.bid < 998 && v.ask >= 0 && v.ask < 998 && v.volume >= 0 && v.volume < 98 &&
                          v.stopLoss >= 0 && v.stopLoss < 998 && v.takeProfit >= 0 && v.takeProfit < 998 &&
                          v.closePercent >= 0 && v.closePercent <= 100 && v.extra.pendingPrice >= 0 &&
                          v.extra.pendingPrice < 998 && v.extra.stopLimitPrice >= 0 && v.extra.stopLimitPrice < 998 &&
                          v.extra.lossPercent >= 0 && v.extra.lossPercent <= 200 && v.extra.trailingDistance >= 0 &&
                          v.extra.trailingDistance < 998 && v.extra.breakevenDistance >= 0 &&
                          v.extra.breakevenDistance < 998 && v.extra.breakevenPercent >= 0 &&
                          v.extra.breakevenPercent < 998;
    // The bounds keep the longest form short enough. A price below 998 takes at most 9 characters,
    // a volume below 98 takes 5 and the five other numbers 5 each, 39 together; seven colons and
    // the "$" make 47, which leaves 16 for the name. A NaN fails its comparison, so it never
    // counts as ordinary.
    if (ordinary) FUZZ_CHECK(frame.has_value(), "ordinary values refused: " + what);
    return 0;
}
