/*
 * Turns successive books into change text: the levels are cleared and refilled on each call, while
 * the depth, reset once with the digits, carries over from call to call.
 */
#include "tools/book_diff.h"

#include "terminal/mql5_terminal.h"
#include "terminal/qp_depth.mqh"

struct BookDiff::State {
    QpDepth depth;
    QpBookLevels levels;
};

BookDiff::BookDiff(int digits) : state_(std::make_unique<State>()) {
    QpDepthReset(state_->depth, digits);
}

BookDiff::~BookDiff() = default;

std::string BookDiff::Changes(const std::vector<BookDiffLevel>& book) {
    QpBookClear(state_->levels);
    for (const BookDiffLevel& level : book) QpBookAdd(state_->levels, level.side, level.price, level.volume);
    return QpDepthChanges(state_->depth, state_->levels);
}
