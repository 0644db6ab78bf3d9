// The depth gateway's per-panel book and messages: any sequence of source
// events (snapshots, changes, removals, stale books; keys reused, sides
// switched, prices and volumes of every kind) for an instrument served at one
// or two digits. Checks (fuzz/panel_replay.h): every message fits the panel's
// 31 bytes and says no price 0 but for a removal; the book is the source's,
// less what cannot be written; every panel replaying the messages has the book.
#include "fuzz/gateway_fuzz_input.h"
#include "fuzz/panel_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    PanelReplay replay(FuzzDigits(in));
    while (in.remaining_bytes() > 0) {
        DepthEvent event;
        event.instrument = "X";
        const int kind = in.ConsumeIntegralInRange(0, 9);
        event.kind = kind == 0   ? DepthEvent::Kind::Reset
                     : kind == 1 ? DepthEvent::Kind::Stale
                     : kind <= 3 ? DepthEvent::Kind::Remove
                                 : DepthEvent::Kind::Upsert;
        if (event.kind != DepthEvent::Kind::Stale) {
            for (int n = in.ConsumeIntegralInRange(event.kind == DepthEvent::Kind::Reset ? 0 : 1,
                                                   event.kind == DepthEvent::Kind::Reset ? 12 : 2);
                 n > 0; --n) {
                UpstreamEntry entry;
                entry.key = "k" + std::to_string(in.ConsumeIntegralInRange(0, 24));
                entry.side = in.ConsumeBool() ? BookSide::Bid : BookSide::Ask;
                if (event.kind != DepthEvent::Kind::Remove) {
                    entry.price = FuzzNumber(in);
                    entry.volume = FuzzNumber(in);
                }
                event.entries.push_back(entry);
            }
        }
        replay.Apply(event);
    }
    return 0;
}
