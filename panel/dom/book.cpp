#include "panel/dom/book.h"

#include "panel/protocol/numbers.h"
#include "panel/protocol/split.h"

bool ApplyDepthMessage(const std::string& text, DepthBooks& books) {
    const std::vector<std::string> fields = Split(text, ';');
    if (fields.size() < 5) return false;
    const int32_t id = ReadInt(fields[1]);
    DepthBook& book = ReadInt(fields[2]) == 0 ? books.bids : books.asks;
    const double price = ReadReal(fields[3]);
    const double volume = ReadReal(fields[4]);
    if (price == 0 || volume <= 0) {
        book.erase(id);
    } else {
        DepthEntry& entry = book[id];
        entry.price = price;
        entry.volume = volume;
    }
    return true;
}


