/*
 * Cuts received bytes at the separators, carrying the open piece and the skipping state from one
 * call to the next.
 */
#include "panel/protocol/message_assembler.h"

std::vector<std::string> MessageAssembler::Feed(const char* data, std::size_t length) {
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = data[i];
        if (separators_.find(c) != std::string::npos) {
            if (!skipping_ && !pending_.empty()) pieces.push_back(pending_);
            pending_.clear();
            skipping_ = false;
        } else if (!skipping_) {
            // A piece of exactly maxLength_ bytes is kept; one more drops it. With a limit of 3,
            // "abc" survives and "abcd" does not.
            if (pending_.size() == maxLength_) {
                pending_.clear();
                skipping_ = true;
            } else {
                pending_ += c;
            }
        }
    }
    return pieces;
}
