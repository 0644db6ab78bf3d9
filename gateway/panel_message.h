#pragma once
// The panel's depth message: "seq;id;side;price;volume" and a zero byte.
// The panel reads at most 31 bytes of a message, so the text is kept within
// that: the price has the instrument's digits, the volume the fewest decimals
// that keep it exact (two at most, fewer when room runs out), and `seq`
// (which the panel does not read) is the session's message count modulo 1000,
// or modulo 10 where room is short.
#include <cstdint>
#include <string>

#include "gateway/panel_book.h"

constexpr std::size_t kPanelMessageMax = 31;  // bytes before the zero byte

// Appends the message and its zero byte to `out`. Returns false, appending
// nothing, when the change cannot be said in 31 bytes (an absurd price).
bool AppendPanelMessage(std::string& out, uint32_t seq, const PanelChange& change, int digits);

// Fixed decimals, locale-free ("1.23450" for 1.2345 with 5 digits).
std::string FormatDecimal(double value, int decimals);
