#pragma once
// The MQL5 expert advisor's work on one book event, for the benchmarks: the
// terminal's book read into terminal/qp_depth.mqh and turned into the changes
// SendDepth takes. Free of the terminal's names (they stay in book_diff.cpp),
// so that it goes together with <windows.h>.
#include <memory>
#include <string>
#include <vector>

struct BookDiffLevel {
    int side;  // 0 bid, 1 ask
    double price;
    double volume;
};

class BookDiff {
public:
    explicit BookDiff(int digits);
    ~BookDiff();
    // The changes since the book of the last call ("id;side;price;volume" lines).
    std::string Changes(const std::vector<BookDiffLevel>& book);

private:
    struct State;
    std::unique_ptr<State> state_;
};
