/*
 * Judges a typed number text by its characters alone, so an empty text or a lone '-' passes too.
 */
#include "panel/widgets/edit_filter.h"

EditFilterResult FilterNumberText(const std::string& text) {
    EditFilterResult result;
    bool pointSeen = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        bool accepted = c >= '0' && c <= '9';
        if (c == '.' && !pointSeen) accepted = pointSeen = true;
        if (c == '-' && i == 0) accepted = true;
        if (!accepted) {
            result.accepted = false;
            // No early exit: "1a2b" leaves lastRejected at 3, not 1.
            result.lastRejected = static_cast<int>(i);
        }
    }
    return result;
}
