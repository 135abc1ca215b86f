// The file worker keeps the order of work wherever pieces share a key and nowhere else: one window's
// slow upload holds neither another window's requests nor the program's upkeep.

#include "platform/FileWorker.h"
#include "LoopUntil.h"
#include "platform/MainQueue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavelmoor::testing {
namespace {

using namespace std::chrono_literals;
using fileWorker::OrderKeys;

// Long enough for any piece that may run to have run on a busy machine; reached only by a fault.
constexpr auto patience = 20s;

// Holds the pieces that wait on it until it opens; opens when it goes, so that no piece outlives its test.
class Gate {
public:
    ~Gate() { open(); }
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Met only when `expected` pieces are there at once: pieces that keep their order never meet.
class Meeting {
public:
    explicit Meeting(std::size_t expected) : expected_(expected) {}
    bool arrive() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        return changed_.wait_for(lock, patience, [&] { return arrived_ >= expected_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t expected_;
    std::size_t arrived_ = 0;
};

// What the pieces did, in the order they did it, across threads.
class EventLog {
public:
    void add(std::string event) {
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    bool has(const std::string& event) const {
        const std::lock_guard lock(mutex_);
        return std::find(events_.begin(), events_.end(), event) != events_.end();
    }
    // Where `event` is in the log; past its end when it never happened.
    std::ptrdiff_t place(const std::string& event) const {
        const std::lock_guard lock(mutex_);
        return std::find(events_.begin(), events_.end(), event) - events_.begin();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};


// Hands `work` over with `keys`; the flag it gives turns true once the result is back on the main thread.
std::shared_ptr<bool> runAndNote(const OrderKeys& keys, std::function<int()> work) {
    auto back = std::make_shared<bool>(false);
    fileWorker::run<int>(keys, std::move(work), [back](int) { *back = true; }, [back] { *back = true; });
    return back;
}

bool keepOrder(const OrderKeys& earlier, const OrderKeys& later) {
    return earlier.empty() || later.empty() ||
           std::any_of(earlier.begin(), earlier.end(),
                       [&](const std::string& key) { return std::find(later.begin(), later.end(), key) != later.end(); });
}

class FileWorkerTest : public ::testing::Test {
protected:
    void TearDown() override {
        fileWorker::waitUntilIdle();
        mainQueue::drain();
    }
};

// Each case hands its pieces over in the order listed. A piece that meets runs at once with the other
// pieces that meet; a held piece ends only once a piece of a key of its own, handed over after every
// piece of the case, has come back, so that a piece that should wait for it has had every chance not
// to. Every piece must start after every earlier one it shares a key with (any, for a piece with no
// keys) has ended.
TEST_F(FileWorkerTest, PiecesKeepTheOrderOfTheirKeysAndNoOther) {
    struct Piece {
        OrderKeys keys;
        bool meets = false;
        bool held = false;
    };
    const struct {
        const char* name;
        std::vector<Piece> pieces;
    } cases[] = {
        {"one key, in the order handed over", {{{"a"}, false, true}, {{"a"}}, {{"a"}}}},
        {"different keys, at once", {{{"window:1"}, true}, {{"window:2"}, true}}},
        {"two keys, after both", {{{"a"}, true, true}, {{"b"}, true, true}, {{"a", "b"}}}},
        {"a place kept on one key while waiting for another",
         {{{"b"}, false, true}, {{"a", "b"}}, {{"a"}}, {{"c"}, true}, {{"d"}, true}}},
        {"a key named twice is one key", {{{"a", "a"}}, {{"a"}}}},
        {"no keys, after all before and before all after",
         {{{"a"}, true}, {{"b"}, true}, {{}}, {{"a"}}, {{"c"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = std::make_shared<EventLog>();
        const auto gate = std::make_shared<Gate>();
        const auto meeting = std::make_shared<Meeting>(
            std::count_if(c.pieces.begin(), c.pieces.end(), [](const Piece& piece) { return piece.meets; }));
        std::vector<std::shared_ptr<bool>> backs;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const Piece& piece = c.pieces[i];
            const std::string name = std::to_string(i);
            backs.push_back(runAndNote(piece.keys, [=] {
                log->add("start " + name);
                if (piece.meets && !meeting->arrive()) {
                    log->add("missed " + name);
                }
                if (piece.held) {
                    gate->wait();
                }
                log->add("end " + name);
                return 0;
            }));
        }
        const auto probed = runAndNote({"probe"}, [] { return 0; });
        ASSERT_TRUE(loopUntil([&] { return *probed; }));
        gate->open();
        ASSERT_TRUE(loopUntil([&] { return std::all_of(backs.begin(), backs.end(), [](const auto& back) { return *back; }); }));

        for (std::size_t later = 0; later < c.pieces.size(); ++later) {
            EXPECT_FALSE(log->has("missed " + std::to_string(later))) << "piece " << later << " ran alone";
            for (std::size_t earlier = 0; earlier < later; ++earlier) {
                if (keepOrder(c.pieces[earlier].keys, c.pieces[later].keys)) {
                    EXPECT_LT(log->place("end " + std::to_string(earlier)), log->place("start " + std::to_string(later)))
                        << "piece " << later << " started before piece " << earlier << " ended";
                }
            }
        }
    }
}

// Work that throws answers with `failed`, and its keys go on to the next piece.
TEST_F(FileWorkerTest, WorkThatThrowsFailsAndFreesItsKeys) {
    std::vector<std::string> outcomes;
    for (const bool throws : {true, false}) {
        fileWorker::run<int>({"file:/data/note.txt"},
                             [throws]() -> int {
                                 if (throws) {
                                     throw std::runtime_error("disk full");
                                 }
                                 return 7;
                             },
                             [&](int result) { outcomes.push_back("done " + std::to_string(result)); },
                             [&] { outcomes.push_back("failed"); });
    }
    ASSERT_TRUE(loopUntil([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"failed", "done 7"}));
    EXPECT_FALSE(fileWorker::hasPendingWork({"file:/data/note.txt"}));
}

// Pending means until the result is back on the main thread, for the keys of the work and for work
// with no keys, which every piece keeps its order with.
TEST_F(FileWorkerTest, PendingWorkIsFoundByItsKeys) {
    EXPECT_FALSE(fileWorker::hasPendingWork({}));
    const auto gate = std::make_shared<Gate>();
    const auto back = runAndNote({"window:1", "file:/data/a"}, [gate] {
        gate->wait();
        return 0;
    });
    EXPECT_TRUE(fileWorker::hasPendingWork({"file:/data/a"}));
    EXPECT_TRUE(fileWorker::hasPendingWork({"window:2", "window:1"}));
    EXPECT_TRUE(fileWorker::hasPendingWork({}));
    EXPECT_FALSE(fileWorker::hasPendingWork({"window:2", "file:/data/b"}));

    gate->open();
    fileWorker::waitUntilIdle();
    EXPECT_TRUE(fileWorker::hasPendingWork({"window:1"})) << "ended, but not back on the main thread";
    ASSERT_TRUE(loopUntil([&] { return *back; }));
    EXPECT_FALSE(fileWorker::hasPendingWork({"window:1"}));

    const auto withoutKeys = runAndNote({}, [] { return 0; });
    EXPECT_TRUE(fileWorker::hasPendingWork({"window:2"}));
    ASSERT_TRUE(loopUntil([&] { return *withoutKeys; }));
    EXPECT_FALSE(fileWorker::hasPendingWork({}));
}

// waitUntilIdle returns once every piece handed over before it has ended, whatever its keys, the
// upkeep's included.
TEST_F(FileWorkerTest, WaitingUntilIdleWaitsForEveryPiece) {
    fileWorker::waitUntilIdle();
    const auto log = std::make_shared<EventLog>();
    const std::vector<OrderKeys> keys = {{"a"}, {"b"}, {"a", "b"}, {}, {"c"}, {"c"}, {"d"}};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        runAndNote(keys[i], [log, i] {
            log->add("end " + std::to_string(i));
            return 0;
        });
    }
    fileWorker::submit([log] { log->add("end upkeep"); });
    fileWorker::waitUntilIdle();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_TRUE(log->has("end " + std::to_string(i))) << i;
    }
    EXPECT_TRUE(log->has("end upkeep"));
}

// More uploads than the worker keeps threads for, each of its own window and waiting for a body that
// never comes: they all run, and a read of another window still runs beside them.
TEST_F(FileWorkerTest, PiecesHeldForeverHoldNoOtherKey) {
    const auto gate = std::make_shared<Gate>();
    const std::size_t held = fileWorker::threadsKept + 1;
    const auto meeting = std::make_shared<Meeting>(held);
    const auto log = std::make_shared<EventLog>();
    for (std::size_t i = 0; i < held; ++i) {
        const std::string window = std::to_string(i + 1);
        runAndNote({"window:" + window, "file:/data/upload-" + window}, [=] {
            if (!meeting->arrive()) {
                log->add("ran alone");
            }
            gate->wait();
            return 0;
        });
    }
    const auto read = runAndNote({"window:0", "file:/data/note.txt"}, [] { return 0; });
    EXPECT_TRUE(loopUntil([&] { return *read; }));
    gate->open();
    fileWorker::waitUntilIdle();
    EXPECT_FALSE(log->has("ran alone")) << "the held pieces did not all run at once";
}

// The upkeep of the program's folders keeps its own order, and neither waits for the page's work nor
// holds it.
TEST_F(FileWorkerTest, UpkeepKeepsItsOwnOrderBesideThePagesWork) {
    const auto pageGate = std::make_shared<Gate>();
    const auto upkeepGate = std::make_shared<Gate>();
    const auto log = std::make_shared<EventLog>();
    runAndNote({"window:1"}, [pageGate] {
        pageGate->wait();
        return 0;
    });
    fileWorker::submit([=] {
        log->add("start first upkeep");
        upkeepGate->wait();
        log->add("end first upkeep");
    });
    fileWorker::submit([=] { log->add("start second upkeep"); });
    const auto read = runAndNote({"window:2"}, [] { return 0; });
    EXPECT_TRUE(loopUntil([&] { return *read && log->has("start first upkeep"); }));
    upkeepGate->open();
    EXPECT_TRUE(loopUntil([&] { return log->has("start second upkeep"); }));
    EXPECT_LT(log->place("end first upkeep"), log->place("start second upkeep"));
    pageGate->open();
}

} // namespace
} // namespace tavelmoor::testing
