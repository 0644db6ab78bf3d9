#pragma once
// Puts a byte stream back into the pieces its separators end. A piece cut by
// a receive boundary waits for the rest of its bytes; a piece longer than the
// limit is dropped, with the bytes up to the next separator, so the buffer
// stays bounded whatever the peer sends.
#include <cstddef>
#include <string>
#include <vector>

class MessageAssembler {
public:
    MessageAssembler(std::string separators, std::size_t maxLength)
        : separators_(std::move(separators)), maxLength_(maxLength) {}

    // Appends the bytes of one receive and returns the pieces they complete,
    // in order, without their separators. Empty pieces are left out.
    std::vector<std::string> Feed(const char* data, std::size_t length);

    // Bytes of the piece that is still open.
    std::size_t PendingSize() const { return pending_.size(); }

private:
    std::string separators_;
    std::size_t maxLength_;
    std::string pending_;
    bool skipping_ = false;  // inside an over-long piece: drop up to the next separator
};
