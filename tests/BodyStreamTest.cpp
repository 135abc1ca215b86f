// An upload's body on its way from the main thread to the file worker: it arrives whole and in order,
// never more than a bound of it waits, and a body that stops short leaves no file behind.

#include "TestEnvironment.h"

#include "platform/BodyStream.h"
#include "platform/Failure.h"
#include "platform/InsideFolder.h"

#include <atomic>
#include <future>
#include <thread>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;

TEST(BodyStreamTest, PiecesArriveInOrderAndTheFeederHearsWhenThereIsRoomAgain) {
    BodyStream stream(4);
    std::atomic<int> rooms = 0;
    stream.onRoom([&] { ++rooms; });
    auto taken = std::async(std::launch::async, [&] {
        std::string all;
        while (auto piece = stream.take()) {
            all += *piece;
        }
        return all;
    });
    std::string sent;
    for (int i = 0; i < 200; ++i) {
        const std::string piece = std::to_string(i) + ",";
        // The feeder stops while the stream is full, and goes on once the taker has made room.
        while (stream.full()) {
            std::this_thread::yield();
        }
        stream.add(piece);
        sent += piece;
    }
    stream.end();
    EXPECT_EQ(taken.get(), sent);
    EXPECT_TRUE(stream.closed());
    EXPECT_GT(rooms.load(), 0);
}

TEST(BodyStreamTest, AnAbandonedStreamFailsItsTakerAndTellsItsFeeder) {
    BodyStream stream(1024);
    bool told = false;
    stream.onRoom([&] { told = true; });
    stream.add("half");
    stream.abandon();
    EXPECT_TRUE(told);
    EXPECT_TRUE(stream.closed());
    EXPECT_THROW(stream.take(), Failure);
}

using StreamedWriteTest = TestEnvironment;

// A body that stops short (its window's page gone, a read that failed) leaves the file that was there
// as it was, and nothing of the new one.
TEST_F(StreamedWriteTest, ABodyThatStopsShortLeavesTheOldFileAndNoPartOfTheNew) {
    const fs::path folder = root() / "folder";
    fs::create_directories(folder);
    writeFile(folder / "scan.bin", "the old scan");
    BodyStream stream(1024);
    stream.add(std::string(512, 'n'));
    auto writing = std::async(std::launch::async, [&] {
        insideFolder::writeFile(folder.string(), "/scan.bin", stream.pieces());
    });
    // The write has begun: its new file is there, beside the old one.
    while (std::distance(fs::directory_iterator(folder), fs::directory_iterator()) < 2) {
        std::this_thread::yield();
    }
    stream.abandon();
    EXPECT_THROW(writing.get(), Failure);
    EXPECT_EQ(readFile(folder / "scan.bin"), "the old scan");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(StreamedWriteTest, ABodyInPiecesIsWrittenWhole) {
    const fs::path folder = root() / "folder";
    fs::create_directories(folder);
    BodyStream stream(1024);
    std::string whole;
    for (int i = 0; i < 100; ++i) {
        stream.add(std::string(100, static_cast<char>('a' + i % 26)));
        whole += std::string(100, static_cast<char>('a' + i % 26));
    }
    stream.end();
    insideFolder::writeFile(folder.string(), "/scan.bin", stream.pieces());
    EXPECT_EQ(readFile(folder / "scan.bin"), whole);
}

} // namespace
} // namespace tavelmoor::testing
