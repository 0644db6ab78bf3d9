/*
 * Turns one text record into a typed Record and then into changes of the panel's values.
 * ParseRecord judges the text alone; ApplyRecord writes its numbers into PanelValues and returns
 * the action left for the caller to carry out. A malformed record passes through both and changes
 * nothing.
 */
#include "panel/app/records.h"

#include <cmath>

#include "panel/protocol/numbers.h"
#include "panel/protocol/split.h"

Record ParseRecord(const std::string& text) {
    const std::vector<std::string> fields = Split(text, ';');
    Record record;
    const std::string type = fields.empty() ? std::string() : fields[0];
    if (type == "CLOSE") {
        record.type = RecordType::Close;
    } else if (type == "U") {
        record.type = RecordType::Unlock;
    } else if (type == "N" || type == "V") {
        record.type = type == "N" ? RecordType::Net : RecordType::Open;
        // The count is checked before the field is read, as a bare "N" has no field 1; extra
        // fields are ignored.
        record.wellFormed = fields.size() >= 2;
        if (record.wellFormed) record.first = ReadReal(fields[1]);
        record.wellFormed = record.wellFormed && std::isfinite(record.first);
    } else if (type == "P") {
        record.type = RecordType::Prices;
        record.wellFormed = fields.size() >= 3;
        if (record.wellFormed) {
            record.first = ReadReal(fields[1]);
            record.second = ReadReal(fields[2]);
        }
        // One bad number rejects the pair, so bid and ask are always taken from the same record.
        record.wellFormed = record.wellFormed && std::isfinite(record.first) && std::isfinite(record.second);
    }
    return record;
}

RecordAction ApplyRecord(const Record& record, PanelValues& values) {
    if (!record.wellFormed) return RecordAction::None;
    switch (record.type) {
    case RecordType::Close:
        return RecordAction::ClosePanel;
    case RecordType::Unlock:
        return RecordAction::ReleaseBusyLock;
    case RecordType::Net:
        values.netPosition = record.first;
        return RecordAction::None;
    case RecordType::Open:
        values.openPosition = record.first;
        return RecordAction::None;
    case RecordType::Prices:
        values.bid.Set(record.first);
        values.ask.Set(record.second);
        // Bid 1.25 and ask 1.50 give 0.25; an ask below the bid gives a negative spread.
        values.spread = record.second - record.first;
        return RecordAction::None;
    case RecordType::Other:
        break;
    }
    return RecordAction::None;
}
