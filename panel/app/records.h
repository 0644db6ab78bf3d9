#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "panel/protocol/message_assembler.h"

// The terminal's records: text ended by "#", fields separated by ";",
// field 1 the record type. Each message of the bridge ends with a zero byte.

// Puts a connection's byte stream back into whole records. Every zero byte
// ends a message (and the record it leaves open); every "#" ends a record.
class RecordAssembler : public MessageAssembler {
public:
    // An unfinished record longer than this is dropped, and the bytes up to
    // the next separator are skipped with it.
    static constexpr std::size_t kMaxPendingRecord = 4096;

    RecordAssembler() : MessageAssembler(std::string("#\0", 2), kMaxPendingRecord) {}
};

enum class RecordType { Close, Unlock, Net, Open, Prices, Other };

struct Record {
    RecordType type = RecordType::Other;
    bool wellFormed = true;  // false when the fields its type needs are missing or a number is not finite
    double first = 0;        // N, V: the value; P: bid
    double second = 0;       // P: ask
};

// Reads one record's fields; the type comparison is exact and case-sensitive.
Record ParseRecord(const std::string& text);

// What the panel shows of the records, until they reach their controls.
struct PriceValue {
    double price = 0;
    double previous = 0;  // the price before the last change: decides the button's face
    void Set(double value) {
        previous = price;
        price = value;
    }
};

struct PanelValues {
    PriceValue bid;
    PriceValue ask;
    double spread = 0;        // ask - bid
    double netPosition = 0;   // shown with one decimal
    double openPosition = 0;  // shown with two decimals
};

enum class RecordAction { None, ClosePanel, ReleaseBusyLock };

// Applies one record to the panel's values and says what else the panel must do.
// A record without the fields its type needs, or with a number beyond the
// range of doubles ("1e999"), changes nothing.
RecordAction ApplyRecord(const Record& record, PanelValues& values);
