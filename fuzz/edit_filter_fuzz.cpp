// What the user types or pastes into a numeric edit field. Checks the filter
// against its rule (digits, one ".", a "-" only in front; the position of
// the last character that does not pass), and that a text it accepts reads
// as a finite number whose formatted form the filter accepts again, so that
// restoring a value after a rejected character settles at once and shows
// the value. Also keeps the steppers within their bounds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>

#include "fuzz/fuzz_check.h"
#include "panel/protocol/numbers.h"
#include "panel/protocol/order_commands.h"
#include "panel/widgets/edit_filter.h"
#include "panel/widgets/value_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int digits = input.ConsumeIntegralInRange(0, 8);
    const double step = input.ConsumeFloatingPointInRange(0.0, 1000.0);
    const double minimum = input.ConsumeFloatingPointInRange(-1e6, 1e6);
    const double maximum = input.ConsumeFloatingPointInRange(minimum, 1e7);
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::string shown = Show(text);

    bool accepted = true;
    int lastRejected = 0;
    bool point = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool passes = c >= '0' && c <= '9';
        if (c == '.' && !point) passes = point = true;
        if (c == '-' && i == 0) passes = true;
        if (!passes) {
            accepted = false;
            lastRejected = static_cast<int>(i);
        }
    }
    const EditFilterResult result = FilterNumberText(text);
    FUZZ_CHECK(result.accepted == accepted, "filter of " + shown);
    if (!accepted) FUZZ_CHECK(result.lastRejected == lastRejected, "last rejected position in " + shown);

    // What the field reads: at most kMaxValueText characters.
    const double value = ReadReal(text.substr(0, kMaxValueText));
    if (accepted) {
        FUZZ_CHECK(std::isfinite(value), "accepted " + shown + " reads as " + Show(value));
        const auto formatted = FormatValue(value, digits);
        if (formatted) {
            FUZZ_CHECK(formatted->size() <= kMaxValueText && FilterNumberText(*formatted).accepted,
                       Show(value) + " shown as " + Show(*formatted) + ", which the field refuses");
            FUZZ_CHECK(std::fabs(ReadReal(*formatted) - value) <= 0.5000001 * std::pow(10.0, -digits) + 1e-15 * std::fabs(value),
                       Show(value) + " shown as " + Show(*formatted));
        }
        // A step stays within the bounds and never moves against its direction;
        // a value already at or beyond the bound it moves toward is left alone.
        const auto up = StepWithinBounds(value, step, minimum, maximum, true);
        const auto down = StepWithinBounds(value, step, minimum, maximum, false);
        FUZZ_CHECK(!up || (*up <= maximum && *up >= value), "up step from " + Show(value));
        FUZZ_CHECK(!down || (*down >= minimum && *down <= value), "down step from " + Show(value));
        FUZZ_CHECK(value < maximum || !up, "up step from " + Show(value) + " at or above the maximum");
        FUZZ_CHECK(value > minimum || !down, "down step from " + Show(value) + " at or below the minimum");
    }
    return 0;
}
