// Records from the terminal, as the link delivers them, applied one after
// another to what the panel shows. Checks what each record may change:
// "CLOSE" and "U" say what to do and change no value; "N", "V" and "P" set
// their values only when they carry the fields they need; every other
// record changes nothing; and no price or position the panel shows is ever
// non-finite (the spread of two absurd prices may still overflow).
#include <cmath>

#include "fuzz/fuzz_check.h"
#include "panel/app/records.h"
#include "panel/protocol/numbers.h"
#include "panel/protocol/split.h"

namespace {

bool Finite(const PanelValues& v) {
    return std::isfinite(v.bid.price) && std::isfinite(v.bid.previous) && std::isfinite(v.ask.price) &&
           std::isfinite(v.ask.previous) && std::isfinite(v.netPosition) && std::isfinite(v.openPosition);
}

bool Same(const PanelValues& a, const PanelValues& b) {
    return a.bid.price == b.bid.price && a.bid.previous == b.bid.previous && a.ask.price == b.ask.price &&
           a.ask.previous == b.ask.previous && a.spread == b.spread && a.netPosition == b.netPosition &&
           a.openPosition == b.openPosition;
}

// A number field as the panel must take it: finite, else the record is ignored.
bool TakesNumber(const std::string& field) { return std::isfinite(ReadReal(field)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RecordAssembler assembler;
    PanelValues values;
    for (const std::string& text : assembler.Feed(reinterpret_cast<const char*>(data), size)) {
        const std::vector<std::string> fields = Split(text, ';');
        const std::string type = fields.empty() ? std::string() : fields[0];
        const PanelValues before = values;
        const Record record = ParseRecord(text);
        const RecordAction action = ApplyRecord(record, values);
        const std::string shown = Show(text);

        FUZZ_CHECK(action == (type == "CLOSE" ? RecordAction::ClosePanel
                              : type == "U"   ? RecordAction::ReleaseBusyLock
                                              : RecordAction::None),
                   "action of " + shown);
        bool sets = false;  // whether the record must set values
        if (type == "N" || type == "V") sets = fields.size() >= 2 && TakesNumber(fields[1]);
        if (type == "P") sets = fields.size() >= 3 && TakesNumber(fields[1]) && TakesNumber(fields[2]);
        if (!sets) {
            FUZZ_CHECK(Same(values, before), "values changed by " + shown);
            continue;
        }
        FUZZ_CHECK(Finite(values), "a value not finite after " + shown);
        if (type == "N") {
            FUZZ_CHECK(values.netPosition == ReadReal(fields[1]) && values.openPosition == before.openPosition,
                       "net position from " + shown);
        } else if (type == "V") {
            FUZZ_CHECK(values.openPosition == ReadReal(fields[1]) && values.netPosition == before.netPosition,
                       "open position from " + shown);
        } else {
            FUZZ_CHECK(values.bid.price == ReadReal(fields[1]) && values.ask.price == ReadReal(fields[2]),
                       "prices from " + shown);
            FUZZ_CHECK(values.bid.previous == before.bid.price && values.ask.previous == before.ask.price,
                       "previous prices after " + shown);
            FUZZ_CHECK(values.spread == values.ask.price - values.bid.price, "spread after " + shown);
        }
    }
    return 0;
}
