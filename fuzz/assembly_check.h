#pragma once
// A byte stream for an assembler, built from fuzz input: junk, long runs of
// one byte, and well-formed pieces embedded between separators; then fed to
// the assembler in receives of fuzzed sizes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"

// Begins every embedded piece and never occurs in junk, so that the pieces
// delivered with it are exactly the embedded ones.
constexpr char kEmbedMark = '\x01';

struct AssemblyStream {
    std::string bytes;
    std::vector<std::string> embedded;  // in stream order
};

inline bool IsSeparator(char c, const std::string& separators) { return separators.find(c) != std::string::npos; }

inline std::string WithoutBytes(std::string text, const std::string& bytes) {
    text.erase(std::remove_if(text.begin(), text.end(), [&](char c) { return bytes.find(c) != std::string::npos; }),
               text.end());
    return text;
}

// `makePiece` turns fuzz input into the body of a well-formed piece (it may
// hold anything but separators and the mark, and is cut to fit the bound).
template <typename MakePiece>
AssemblyStream BuildAssemblyStream(FuzzedDataProvider& input, const std::string& separators, std::size_t bound,
                                   MakePiece makePiece) {
    AssemblyStream stream;
    const std::string mark(1, kEmbedMark);
    const std::size_t limit = 8 * bound + 4096;
    while (input.remaining_bytes() > 0 && stream.bytes.size() < limit) {
        const uint8_t op = input.ConsumeIntegral<uint8_t>();
        switch (op % 4) {
        case 0:
        case 1: {  // junk
            stream.bytes += WithoutBytes(input.ConsumeRandomLengthString(2 * bound + 8), mark);
            break;
        }
        case 2: {  // a run of one byte, to go past the bound cheaply
            const char c = static_cast<char>(input.ConsumeIntegral<uint8_t>());
            const std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, 2 * bound + 2);
            if (c != kEmbedMark) stream.bytes.append(n, c);
            break;
        }
        case 3: {  // a well-formed piece, a separator on either side
            std::string piece =
                mark + std::to_string(stream.embedded.size()) + WithoutBytes(makePiece(input), separators + mark);
            if (piece.size() > bound) piece.resize(bound);
            stream.bytes += separators[(op >> 2) % separators.size()];
            stream.bytes += piece;
            stream.bytes += separators[(op >> 4) % separators.size()];
            stream.embedded.push_back(piece);
            break;
        }
        }
    }
    return stream;
}

// What the assembler must deliver, cut independently of it: the stream split
// at every separator; empty pieces and pieces over the bound are left out;
// the piece after the last separator is the open tail.
struct ReferenceCut {
    std::vector<std::string> pieces;
    std::string tail;
};

inline ReferenceCut CutReference(const std::string& bytes, const std::string& separators, std::size_t bound) {
    ReferenceCut cut;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find_first_of(separators, start);
        if (end == std::string::npos) break;
        if (end > start && end - start <= bound) cut.pieces.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    cut.tail = bytes.substr(start);
    return cut;
}

// Feeds the stream in receives of fuzzed sizes (what is left of the input
// decides them; the rest goes in one) and checks the assembler against the
// reference cut:
// - it delivers exactly the reference's pieces, in order, whatever the cuts;
// - every embedded piece comes out exactly once, in order;
// - no piece holds a separator or exceeds the bound;
// - the open tail never exceeds the bound, and a tail within it is kept whole.
// Returns the pieces as delivered.
template <typename Assembler>
std::vector<std::string> CheckAssembly(Assembler& assembler, FuzzedDataProvider& input, const AssemblyStream& stream,
                                       const std::string& separators, std::size_t bound) {
    std::vector<std::string> delivered;
    std::size_t offset = 0;
    while (offset < stream.bytes.size()) {
        std::size_t n = stream.bytes.size() - offset;
        if (input.remaining_bytes() > 0) n = std::min(n, input.ConsumeIntegralInRange<std::size_t>(0, 512));
        for (std::string& piece : assembler.Feed(stream.bytes.data() + offset, n)) delivered.push_back(std::move(piece));
        offset += n;
        FUZZ_CHECK(assembler.PendingSize() <= bound,
                   "open tail of " + std::to_string(assembler.PendingSize()) + " bytes after " + std::to_string(offset));
    }

    for (const std::string& piece : delivered) {
        FUZZ_CHECK(!piece.empty() && piece.size() <= bound, "piece of " + std::to_string(piece.size()) + " bytes");
        FUZZ_CHECK(piece.find_first_of(separators) == std::string::npos, "separator inside " + Show(piece));
    }
    const ReferenceCut reference = CutReference(stream.bytes, separators, bound);
    FUZZ_CHECK(delivered == reference.pieces, std::to_string(delivered.size()) + " pieces delivered, " +
                                                  std::to_string(reference.pieces.size()) + " in the stream");
    if (reference.tail.size() <= bound)
        FUZZ_CHECK(assembler.PendingSize() == reference.tail.size(),
                   "open tail " + std::to_string(assembler.PendingSize()) + " of " + Show(reference.tail));

    std::vector<std::string> marked;
    for (const std::string& piece : delivered)
        if (piece[0] == kEmbedMark) marked.push_back(piece);
    FUZZ_CHECK(marked == stream.embedded, std::to_string(marked.size()) + " of " +
                                              std::to_string(stream.embedded.size()) + " embedded pieces delivered");
    return delivered;
}
