// RunThread's reader thread and its data log "C:\data.csv".
#include <gtest/gtest.h>

#include <thread>

#include "bridge/quorbridge_api.h"
#include "common/socket_wait.h"
#include "tests/win32/support/harness.h"
#include "tests/win32/support/running_panel.h"

#include <malloc.h>
#include <tlhelp32.h>  // needs <windows.h> before it

using namespace harness;
using namespace std::chrono_literals;

namespace {

const char kDataLog[] = "C:\\data.csv";

int ThreadsOfThisProcess() {
    ScopedFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    return count;
}

// Bytes in use on the C run-time's heap, from which the bridge's new draws too.
std::size_t HeapBytesInUse() {
    _HEAPINFO entry = {};
    std::size_t used = 0;
    while (_heapwalk(&entry) == _HEAPOK) used += entry._useflag == _USEDENTRY ? entry._size : 0;
    return used;
}

// The peer of a connection sees it end (not merely go quiet) within `timeout`.
bool SeesTheEnd(SOCKET peer, std::chrono::milliseconds timeout) {
    char byte;
    return WaitReadable(peer, timeout) && recv(peer, &byte, 1, 0) <= 0;
}

class DataLog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        library_ = LoadLibraryA(BridgeLibrary().c_str());
        ASSERT_TRUE(library_ && api_.Load(library_));
        ASSERT_EQ(api_.WSAStart(), 0);
    }
    bool LogIs(const std::string& expected) {
        return WaitUntil([&] { return ReadFileText(kDataLog) == expected; }, 5s);
    }
    // Every reader thread started since `threadsBefore` was counted has ended.
    static bool ReadersEnded(int threadsBefore) {
        return WaitUntil([&] { return ThreadsOfThisProcess() <= threadsBefore; }, 5s);
    }

    static HMODULE library_;
    static quorbridge::Api api_;
    Listener listener_;
};

HMODULE DataLog::library_ = nullptr;
quorbridge::Api DataLog::api_;

TEST_F(DataLog, WritesEachFrameAndOneEmptyLineWhenThePanelCloses) {
    const int id = api_.OpenFeed(listener_.Port());
    ScopedSocket peer = listener_.Accept();
    ASSERT_TRUE(peer.valid());
    EXPECT_EQ(api_.RunThread(id), 0);
    ASSERT_TRUE(LogIs("1000\r\n"));

    ASSERT_TRUE(SendAll(peer.get(), Frame("BUY:1.23470:0.10:20.0:40.0:0.0:0.0:0.0$")));
    ASSERT_TRUE(LogIs("1000\r\nBUY:1.23470:0.10:20.0:40.0:0.0:0.0:0.0$\r\n"));
    ASSERT_TRUE(SendAll(peer.get(), Frame("CLOSE_ALL:100.00$") + Frame("CLOSE_L:100.00$")));
    ASSERT_TRUE(LogIs("1000\r\nBUY:1.23470:0.10:20.0:40.0:0.0:0.0:0.0$\r\nCLOSE_ALL:100.00$\r\nCLOSE_L:100.00$\r\n"));

    peer.reset();
    ASSERT_TRUE(LogIs("1000\r\nBUY:1.23470:0.10:20.0:40.0:0.0:0.0:0.0$\r\nCLOSE_ALL:100.00$\r\nCLOSE_L:100.00$\r\n\r\n"));
    // The reader connects again at once, and reads what the new connection brings.
    ScopedSocket again = listener_.Accept();
    ASSERT_TRUE(again.valid());
    ASSERT_TRUE(SendAll(again.get(), "0123456789"));
    EXPECT_TRUE(LogIs("1000\r\nBUY:1.23470:0.10:20.0:40.0:0.0:0.0:0.0$\r\nCLOSE_ALL:100.00$\r\nCLOSE_L:100.00$\r\n\r\n"
                      "012345678\r\n"));
    EXPECT_EQ(api_.CloseFeed(id), 0);
}

TEST_F(DataLog, TheReaderEndsOnceItsFeedIsClosedAndLeavesAReopenedIdAlone) {
    const int id = api_.OpenFeed(listener_.Port());
    ScopedSocket peer = listener_.Accept();
    api_.RunThread(id);
    ASSERT_TRUE(LogIs("1000\r\n"));
    EXPECT_EQ(api_.CloseFeed(id), 0);
    // The closed feed's socket is closed too: its peer sees the end.
    EXPECT_TRUE(SeesTheEnd(peer.get(), 2s));
    std::this_thread::sleep_for(100ms);  // the reader's next pass

    const int reopened = api_.OpenFeed(listener_.Port());
    EXPECT_EQ(reopened, id);
    ScopedSocket newPeer = listener_.Accept();
    ASSERT_TRUE(SendAll(newPeer.get(), Frame("SELL:1.0:0.10:0.0:0.0:0.0:0.0:0.0$")));
    ASSERT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(reopened) == 1; }, 2s));
    EXPECT_STREQ(api_.ReadData(reopened), "SELL:1.0:0.10:0.0:0.0:0.0:0.0:0.0$");  // not taken by the old reader
    EXPECT_EQ(ReadFileText(kDataLog), "1000\r\n");
    EXPECT_EQ(api_.CloseFeed(reopened), 0);
}

TEST_F(DataLog, AReaderForAnIdThatIsNotOpenAddsNothing) {
    EXPECT_EQ(api_.RunThread(4242), 0);
    ASSERT_TRUE(LogIs("4242\r\n"));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(api_.SendData("x", 4242), -1);
    EXPECT_EQ(api_.OpenFeed(listener_.Port()), 1000);
    api_.CloseFeed(1000);
}

TEST_F(DataLog, ClosingAFeedWithSeveralReadersClosesItsConnectionAndEndsThemAll) {
    // Readers started together poll in step; those that saw one frame
    // readable with the one that took it would wait in recv, holding the
    // connection open after the close, until the panel sent again.
    const std::string frame = Frame("BUY:1.23470:0.10:0.0:0.0:0.0:0.0:0.0$");
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        const int threadsBefore = ThreadsOfThisProcess();
        const int id = api_.OpenFeed(listener_.Port());
        ScopedSocket peer = listener_.Accept();
        ASSERT_TRUE(peer.valid());
        for (int reader = 0; reader < 6; ++reader) api_.RunThread(id);
        ASSERT_TRUE(WaitUntil([&] { return ThreadsOfThisProcess() >= threadsBefore + 6; }, 5s));
        ASSERT_TRUE(SendAll(peer.get(), frame));
        ASSERT_TRUE(WaitUntil([&] { return ReadFileText(kDataLog).find(frame.c_str()) != std::string::npos; }, 5s));

        EXPECT_EQ(api_.CloseFeed(id), 0);
        EXPECT_TRUE(SeesTheEnd(peer.get(), 2s));
        EXPECT_TRUE(ReadersEnded(threadsBefore));
    }
}

TEST_F(DataLog, AReaderStartedJustBeforeACloseAndReopenLeavesTheNewFeedAlone) {
    // RunThread, CloseFeed and an OpenFeed that gets the same id, all before
    // the reader's first pass: the reader belongs to the closed feed.
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        const int threadsBefore = ThreadsOfThisProcess();
        const int id = api_.OpenFeed(listener_.Port());
        ScopedSocket peer = listener_.Accept();
        api_.RunThread(id);
        EXPECT_EQ(api_.CloseFeed(id), 0);
        const int reopened = api_.OpenFeed(listener_.Port());
        ASSERT_EQ(reopened, id);
        ScopedSocket newPeer = listener_.Accept();
        ASSERT_TRUE(newPeer.valid());
        ASSERT_TRUE(ReadersEnded(threadsBefore));

        ASSERT_TRUE(SendAll(newPeer.get(), Frame("SELL:1.0:0.10:0.0:0.0:0.0:0.0:0.0$")));
        EXPECT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(reopened) == 1; }, 2s));
        EXPECT_STREQ(api_.ReadData(reopened), "SELL:1.0:0.10:0.0:0.0:0.0:0.0:0.0$");
        EXPECT_EQ(ReadFileText(kDataLog), "1000\r\n");
        EXPECT_EQ(api_.CloseFeed(reopened), 0);
    }
}

TEST_F(DataLog, ReadersThatEndGiveBackWhatTheyTook) {
    // Readers for an id that is not open end at their first pass.
    const auto runReaders = [](int count) {
        const int threadsBefore = ThreadsOfThisProcess();
        for (int i = 0; i < count; ++i) api_.RunThread(4242);
        return ReadersEnded(threadsBefore);
    };
    ASSERT_TRUE(runReaders(20));  // the run-time's own first-use allocations
    const std::size_t before = HeapBytesInUse();
    ASSERT_TRUE(runReaders(200));
    EXPECT_LT(HeapBytesInUse(), before + 200);  // a byte a reader would be 200
}

}  // namespace
