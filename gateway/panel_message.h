#pragma once
// The panel's depth message: "seq;id;side;price;volume" and a zero byte.
// The panel reads at most 31 bytes of a message, so the text is kept within
// that: the price has the instrument's digits; the volume is the shortest
// decimal that reads back as the source's number, and where the bytes left do
// not hold it, that number rounded to as many decimals as they do. `seq`
// (which the panel does not read) is the session's message count modulo 1000,
// or modulo 10 where room is short.
//
// A change that cannot be written so that the panel reads what the source
// says (a price too long, a price that is 0 at the digits, which the panel
// would take for a removal, a volume that has no room or rounds to 0) is not
// written at all: the book (PanelBook) sends a removal for such an entry.
#include <cstdint>
#include <string>

#include "gateway/panel_book.h"

constexpr std::size_t kPanelMessageMax = 31;  // bytes before the zero byte

// Appends the message and its zero byte to `out`. Returns false, appending
// nothing, when the change cannot be written (see above); a removal always can.
bool AppendPanelMessage(std::string& out, uint32_t seq, const PanelChange& change, int digits);

// Whether AppendPanelMessage can write `change` (whatever the sequence number).
bool CanWritePanelChange(const PanelChange& change, int digits);

// Fixed decimals, locale-free ("1.23450" for 1.2345 with 5 digits).
std::string FormatDecimal(double value, int decimals);
