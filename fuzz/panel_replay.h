#pragma once
// The depth gateway's path from a source's events to a panel's books, checked
// at every step (the fuzz targets of the gateway's books share it):
// - every change the book sends can be written: a message of at most 31
//   bytes that the panel reads, whose price is 0 only for a removal, and
//   whose volume reads as the source's exactly where the bytes hold it;
// - the book holds exactly the source's entries (as its events say) that
//   can be shown and written, with positive ids unique per side;
// - every panel (one per digits of the instrument's symbols), replaying the
//   messages, has exactly the book's entries under their ids.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gateway/depth_events.h"
#include "gateway/panel_book.h"
#include "panel/dom/book.h"

class PanelReplay {
public:
    explicit PanelReplay(std::set<int> digits);

    // Passes one event along and checks everything above.
    void Apply(const DepthEvent& event);

    const PanelBook& Book() const { return book_; }
    // The source's book as its events so far say.
    const std::map<std::string, UpstreamEntry>& Source() const { return source_; }

private:
    struct Panel {
        int digits = 5;
        uint32_t seq = 0;
        DepthBooks books;
    };

    void Send(Panel& panel, const PanelChange& change);
    void Check() const;

    std::map<std::string, UpstreamEntry> source_;  // the source's book as its events say
    PanelBook book_;
    std::vector<Panel> panels_;
};
