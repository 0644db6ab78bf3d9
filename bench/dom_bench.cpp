// The depth of market's hot paths: every depth message is applied to a book,
// and every depth message and every quote refreshes the ladder.
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/bench --target dom_bench
//   build/bench/dom_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "panel/protocol/numbers.h"
#include "panel/dom/book.h"
#include "panel/dom/ladder_model.h"

namespace {

constexpr double kBid = 1.10000;
constexpr double kAsk = 1.10012;
constexpr double kPoint = 0.00001;

// `entries` per book, ids 0 to entries - 1 in an order unrelated to their
// prices, spread over about entries / 2 price points beyond each quote.
DepthBooks MakeBooks(int entries, std::mt19937& random) {
    std::uniform_int_distribution<int> points(-3, entries / 2 + 20);
    std::uniform_int_distribution<int> tenths(1, 500);
    DepthBooks books;
    for (int id = 0; id < entries; ++id) {
        books.bids[id] = {kBid - points(random) * kPoint, tenths(random) / 10.0};
        books.asks[id] = {kAsk + points(random) * kPoint, tenths(random) / 10.0};
    }
    return books;
}

// Updates of existing entries on both sides, as the depth server streams them.
std::vector<std::string> MakeMessages(int entries, std::mt19937& random) {
    std::uniform_int_distribution<int> id(0, entries - 1);
    std::uniform_int_distribution<int> side(0, 1);
    std::uniform_int_distribution<int> points(1, 40);
    std::uniform_int_distribution<int> tenths(1, 500);
    std::vector<std::string> messages;
    for (int i = 0; i < 1024; ++i) {
        const int s = side(random);
        const double price = s == 0 ? kBid - points(random) * kPoint : kAsk + points(random) * kPoint;
        messages.push_back("D;" + std::to_string(id(random)) + ";" + std::to_string(s) + ";" + FormatFixed(price, 5) +
                           ";" + FormatFixed(tenths(random) / 10.0, 1));
    }
    return messages;
}

void BM_ApplyDepthMessage(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    std::mt19937 random(1);
    DepthBooks books = MakeBooks(entries, random);
    const std::vector<std::string> messages = MakeMessages(entries, random);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ApplyDepthMessage(messages[next], books));
        next = (next + 1) % messages.size();
    }
}
BENCHMARK(BM_ApplyDepthMessage)->Arg(10)->Arg(1000)->Arg(100000);

void BM_RefreshLadder(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    std::mt19937 random(2);
    const DepthBooks books = MakeBooks(entries, random);
    LadderModel model;
    model.SetDigits(5);
    for (auto _ : state) {
        model.SetPrices(kBid, kAsk);
        LadderView view = model.Refresh(books);
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_RefreshLadder)->Arg(10)->Arg(1000)->Arg(100000);

// The part of a refresh that runs under the books' lock.
void BM_PlaceEntries(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    std::mt19937 random(2);
    const DepthBooks books = MakeBooks(entries, random);
    for (auto _ : state) {
        PlacedBooks placed = PlaceEntries(books, kBid, kAsk, 5);
        benchmark::DoNotOptimize(placed);
    }
}
BENCHMARK(BM_PlaceEntries)->Arg(10)->Arg(1000)->Arg(100000);

// The books folded into levels and totals: the lock's part and the sort after it.
void BM_AggregateLevels(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    std::mt19937 random(2);
    const DepthBooks books = MakeBooks(entries, random);
    for (auto _ : state) {
        LadderLevels levels = AggregateLevels(books, kBid, kAsk, 5);
        benchmark::DoNotOptimize(levels);
    }
}
BENCHMARK(BM_AggregateLevels)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
