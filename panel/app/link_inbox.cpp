#include "panel/app/link_inbox.h"

#include <utility>

void LinkInbox::Open(Wake wake) {
    std::lock_guard<std::mutex> guard(lock_);
    wake_ = std::move(wake);
    wakePending_ = false;
}

void LinkInbox::Close() {
    std::lock_guard<std::mutex> guard(lock_);  // waits for a wake-up that is running
    wake_ = nullptr;
    chunks_.clear();
}

void LinkInbox::Push(LinkChunk chunk) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!wake_) return;
    chunks_.push_back(std::move(chunk));
    if (wakePending_) return;
    wakePending_ = true;
    wake_();  // under the lock: Close cannot take the target away meanwhile
}

std::deque<LinkChunk> LinkInbox::Take() {
    std::deque<LinkChunk> taken;
    std::lock_guard<std::mutex> guard(lock_);
    wakePending_ = false;  // a chunk pushed after this wakes the taker again
    taken.swap(chunks_);
    return taken;
}

std::vector<std::string> LinkRecords::Handle(const LinkChunk& chunk) {
    if (!chunk.ended) return assemblers_[chunk.connection].Feed(chunk.bytes.data(), chunk.bytes.size());
    assemblers_.erase(chunk.connection);  // with the cut record it may hold
    return {};
}
