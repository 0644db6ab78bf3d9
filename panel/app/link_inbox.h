#pragma once
// How the terminal link's bytes travel from the connection threads to the
// window thread, and back into records there.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "panel/app/records.h"

// One receive of a connection, or (no bytes, `ended`) the end of it.
struct LinkChunk {
    std::uint64_t connection = 0;  // the link server's serial: never reused, unlike a socket handle
    std::string bytes;
    bool ended = false;
};

// The one queue of every connection's chunks, in arrival order. Connection
// threads push; the window thread takes everything at each wake-up.
class LinkInbox {
public:
    // Runs on a pushing thread, under the inbox's lock, when the first chunk
    // waits; it must not block (the panel posts one message to its window).
    using Wake = std::function<void()>;

    // Chunks are taken in from here on.
    void Open(Wake wake);
    // From here on chunks are dropped. Once Close has returned, the wake-up
    // never runs again: it may then go (the panel closes at WM_DESTROY).
    void Close();

    // Connection threads. Wakes the taker once until the next Take.
    void Push(LinkChunk chunk);
    // Window thread: every waiting chunk, oldest first.
    std::deque<LinkChunk> Take();

private:
    std::mutex lock_;  // guards everything below; held while the wake-up runs
    Wake wake_;        // empty while closed
    bool wakePending_ = false;
    std::deque<LinkChunk> chunks_;
};

// The records of every live connection, each connection's bytes put back
// together on their own. Window thread only.
class LinkRecords {
public:
    // The records that `chunk` completes, in order. The bridge ends every
    // message with a zero byte, so a record still open at a connection's end
    // was cut ("P;1.10030;1.1" of "P;1.10030;1.10050"): it is dropped, never
    // handled as if whole.
    std::vector<std::string> Handle(const LinkChunk& chunk);

    std::size_t LiveConnections() const { return assemblers_.size(); }

private:
    std::map<std::uint64_t, RecordAssembler> assemblers_;  // dropped at the connection's end
};
