// The 64-bit bridge with every buffer above 4 GiB: an address that crosses
// to the expert advisor (ReadData's text, which MQL5 copies with lstrcpynA
// from a `long`; the texts RunScript, SendData and ReadCommand take) must come
// through whole. A pointer cut to 32 bits works while memory is low and crashes in a
// real terminal, so the low 4 GiB are filled first and the heap with them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bridge/quorbridge_api.h"
#include "tests/win32/support/harness.h"
#include "tests/win32/support/running_panel.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

constexpr std::uintptr_t kFourGiB = std::uintptr_t(1) << 32;

bool IsHigh(const void* address) { return reinterpret_cast<std::uintptr_t>(address) >= kFourGiB; }

// The sizes the heap is emptied by: halving above 4 KiB, in steps of 8 bytes below.
std::size_t NextSmaller(std::size_t size) { return size > 4096 ? size / 2 : size > 8 ? size - 8 : size - 1; }

// Takes every free address below 4 GiB and the heap's free blocks there, so
// that what the process allocates from now on lies above 4 GiB; gives it all
// back at its end.
class LowMemoryTaken {
public:
    LowMemoryTaken() {
        for (std::uintptr_t address = 0x10000; address < kFourGiB;) {
            MEMORY_BASIC_INFORMATION region = {};
            if (!VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region)) break;
            const auto base = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
            const std::uintptr_t end = base + region.RegionSize;
            if (region.State == MEM_FREE) {
                const std::uintptr_t start = (base + 0xFFFF) & ~std::uintptr_t(0xFFFF);  // allocation granularity
                const std::uintptr_t stop = end < kFourGiB ? end : kFourGiB;
                if (stop > start) {
                    if (void* taken = VirtualAlloc(reinterpret_cast<void*>(start), stop - start, MEM_RESERVE,
                                                   PAGE_NOACCESS))
                        regions_.push_back(taken);
                }
            }
            address = end;
        }
        // Each size down to 1 byte until the heap hands out high blocks: a
        // free block below 4 GiB would serve the next allocation of its size.
        for (std::size_t size = 1 << 16; size >= 1 && blocks_.size() < 1000000; size = NextSmaller(size)) {
            for (;;) {
                void* block = std::malloc(size);
                if (!block) break;
                blocks_.push_back(block);
                if (IsHigh(block)) break;
            }
        }
    }
    ~LowMemoryTaken() {
        for (void* block : blocks_) std::free(block);
        for (void* region : regions_) VirtualFree(region, 0, MEM_RELEASE);
    }
    LowMemoryTaken(const LowMemoryTaken&) = delete;
    LowMemoryTaken& operator=(const LowMemoryTaken&) = delete;

    // True when a new small block comes from above 4 GiB, as the bridge's will.
    bool Holds() const {
        void* probe = std::malloc(96);
        const bool high = IsHigh(probe);
        std::free(probe);
        return high;
    }

private:
    std::vector<void*> regions_;
    std::vector<void*> blocks_;
};

// Committed memory of its own, far above 4 GiB (top down).
class HighBuffer {
public:
    explicit HighBuffer(std::size_t size)
        : data_(static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN,
                                                PAGE_READWRITE))) {}
    ~HighBuffer() {
        if (data_) VirtualFree(data_, 0, MEM_RELEASE);
    }
    HighBuffer(const HighBuffer&) = delete;
    HighBuffer& operator=(const HighBuffer&) = delete;
    char* data() const { return data_; }

private:
    char* data_;
};

TEST(BridgeAboveFourGiB, AddressesToAndFromTheExpertAdvisorComeThroughWhole) {
    static_assert(sizeof(void*) == 8, "the 64-bit bridge's test");
    // A copy of the bridge with the launcher's stand-in beside it as the panel.
    ScratchFolder folder;
    const std::string bridge = folder.File(kBridgeFile);
    ASSERT_TRUE(CopyFileA(BridgeLibrary().c_str(), bridge.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\launch_probe.exe").c_str(), folder.File("QuorvexNew.exe").c_str(),
                          FALSE));
    HMODULE library = LoadLibraryA(bridge.c_str());
    ASSERT_NE(library, nullptr);
    quorbridge::Api api;
    ASSERT_TRUE(api.Load(library));
    ASSERT_EQ(api.WSAStart(), 0);
    Listener listener;

    const LowMemoryTaken low;
    ASSERT_TRUE(low.Holds()) << "the heap still hands out blocks below 4 GiB: the test would prove nothing";
    const HighBuffer buffer(1 << 16);
    ASSERT_NE(buffer.data(), nullptr);
    ASSERT_TRUE(IsHigh(buffer.data()));

    // RunScript's texts above 4 GiB reach the panel's command line.
    char* symbol = buffer.data() + 32768;
    char* depthHost = buffer.data() + 40960;
    lstrcpyA(symbol, "EURUSD");
    lstrcpyA(depthHost, "127.0.0.1");
    api.RunScript(0, 2001, symbol, 5, 918, depthHost, 1645);
    std::string launched;
    EXPECT_TRUE(WaitUntil([&] { return !(launched = ReadFileText(folder.File("launch.txt"))).empty(); }, 15s));
    EXPECT_EQ(launched, "2001 EURUSD 5 918 1645 127.0.0.1\n" + folder.Path() + "\n");

    const int id = api.OpenFeed(listener.Port());  // the feed and its text are made now, above 4 GiB
    ASSERT_GE(id, 1000);
    ScopedSocket peer = listener.Accept();
    ASSERT_TRUE(peer.valid());

    // ReadData's text, read back through its address as a 64-bit number, as
    // the expert advisor does with lstrcpynA.
    ASSERT_TRUE(SendAll(peer.get(), Frame("BUY:1.23470:0.10:0.0:0.0:0.0:0.0:0.0$")));
    const char* text = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return *(text = api.ReadData(id)) != '\0'; }, 5s));
    EXPECT_TRUE(IsHigh(text)) << static_cast<const void*>(text);
    const long long address = reinterpret_cast<long long>(text);
    char* copy = buffer.data() + 1024;
    ASSERT_EQ(lstrcpynA(copy, reinterpret_cast<const char*>(address), 64), copy);
    EXPECT_STREQ(copy, "BUY:1.23470:0.10:0.0:0.0:0.0:0.0:0.0$");

    // SendData's text above 4 GiB reaches the panel.
    char* record = buffer.data() + 8192;
    lstrcpyA(record, "P;1.23456;1.23470#");
    ASSERT_EQ(api.SendData(record, id), 0);
    const std::string sent = "P;1.23456;1.23470#";
    EXPECT_EQ(ReceiveBytes(peer.get(), sent.size() + 1, 5s), sent + std::string(1, '\0'));

    // ReadCommand copies into a buffer above 4 GiB.
    char* command = buffer.data() + 16384;
    ASSERT_TRUE(SendAll(peer.get(), Frame("CLOSE_ALL:100.00$")));
    int read = 0;
    ASSERT_TRUE(WaitUntil([&] { return (read = api.ReadCommand(id, command, 64)) != 0; }, 5s));
    EXPECT_EQ(read, 1);
    EXPECT_STREQ(command, "CLOSE_ALL:100.00$");

    EXPECT_EQ(api.CloseFeed(id), 0);
    FreeLibrary(library);  // so that the scratch folder can go with the copy
}

}  // namespace
