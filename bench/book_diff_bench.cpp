// What one book event costs the MQL5 expert advisor and the bridge, natively
// (Release build, see the README):
//   cmake --build build/bench --target book_diff_bench && build/bench/tests/unit/book_diff_bench
// BM_BookEventDiff: the terminal's book of N levels a side, one level's
// volume changed, turned into the changes (terminal/qp_depth.mqh, as
// OnBookEvent does). BM_DepthQueueApplyTake: those changes put into the
// local depth server's queue and taken out as the panel's messages (what
// SendDepth and the server's thread do besides the socket).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bridge/depth_queue.h"
#include "tools/book_diff.h"

namespace {

std::vector<BookDiffLevel> Book(int levels, int event) {
    std::vector<BookDiffLevel> book;
    for (int i = 0; i < levels; ++i) {
        book.push_back({1, 1.1001 + i * 1e-5, 10.0 + (i == event % levels ? event % 7 : 0)});
        book.push_back({0, 1.1 - i * 1e-5, 10.0 + i});
    }
    return book;
}

void BM_BookEventDiff(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    BookDiff diff(5);
    std::vector<std::vector<BookDiffLevel>> books;
    for (int event = 0; event < 64; ++event) books.push_back(Book(levels, event));
    diff.Changes(books[0]);
    std::size_t next = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(diff.Changes(books[next]));
        next = (next + 1) % books.size();
    }
}
BENCHMARK(BM_BookEventDiff)->Arg(10)->Arg(32)->Arg(128);

void BM_DepthQueueApplyTake(benchmark::State& state) {
    DepthQueue queue;
    std::string whole;
    for (int id = 1; id <= 20; ++id) whole += std::to_string(id) + ";" + std::to_string(id % 2) + ";1.1;5\n";
    queue.Apply(whole);
    std::string out;
    queue.Take(out, 1 << 16);
    int volume = 0;
    for (auto _ : state) {
        queue.Apply("3;1;1.10030;" + std::to_string(++volume % 50 + 1) + "\n");
        out.clear();
        queue.Take(out, 1 << 16);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_DepthQueueApplyTake);

}  // namespace

BENCHMARK_MAIN();
