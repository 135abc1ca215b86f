#include "SlowHttpServer.h"
#include "LoopUntil.h"

#include "platform/Failure.h"
#include "platform/HttpReader.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavelmoor::testing {
namespace {

using namespace std::chrono_literals;


// One read started on the main loop, and how it ended.
struct StartedRead {
    std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();
    std::shared_ptr<std::optional<Outcome<std::string>>> result = std::make_shared<std::optional<Outcome<std::string>>>();

    bool ended() const { return result->has_value(); }
    std::optional<std::string> body() const {
        return ended() && (*result)->succeeded() ? std::optional<std::string>((*result)->value()) : std::nullopt;
    }
    // Why the read failed; empty when it did not.
    std::string failure() const { return ended() && !(*result)->succeeded() ? (*result)->failure().what() : ""; }
};

StartedRead startRead(const std::string& url, const HttpReadLimits& limits = {},
                      HttpReadShare share = HttpReadShare::full) {
    StartedRead read;
    readHttpUrlAsync(url, limits, share, read.cancellation,
                     [result = read.result](Outcome<std::string> r) { *result = std::move(r); });
    return read;
}

TEST(HttpReaderTest, ReadsRunSideBySideWithoutHoldingTheLoop) {
    SlowHttpServer server({{"/a", {SlowHttpServer::Pace::held, "first"}}, {"/b", {SlowHttpServer::Pace::held, "second"}}});
    const StartedRead a = startRead(server.url("/a"));
    const StartedRead b = startRead(server.url("/b"));
    EXPECT_FALSE(a.ended()) << "a read never ends within the call that starts it";
    // Both reach the server while neither has an answer: neither waits for the other, or for the loop.
    ASSERT_TRUE(loopUntil([&] { return server.arrived("/a") == 1 && server.arrived("/b") == 1; }));
    EXPECT_FALSE(a.ended() || b.ended());
    server.release();
    ASSERT_TRUE(loopUntil([&] { return a.ended() && b.ended(); }));
    EXPECT_EQ(a.body(), "first");
    EXPECT_EQ(b.body(), "second");
}

TEST(HttpReaderTest, TheDeadlineEndsASilentOrSlowServer) {
    SlowHttpServer server({{"/silent", {SlowHttpServer::Pace::held, "never sent"}},
                           {"/drip", {SlowHttpServer::Pace::dripping, std::string(1000, 'x')}}});
    // Long enough for both requests to reach the server first, even where the process's first read
    // loads its network modules on a busy machine.
    const HttpReadLimits limits{1s, 1 << 20};
    const StartedRead silent = startRead(server.url("/silent"), limits);
    const StartedRead dripping = startRead(server.url("/drip"), limits);
    ASSERT_TRUE(loopUntil([&] { return silent.ended() && dripping.ended(); }));
    for (const StartedRead* read : {&silent, &dripping}) {
        EXPECT_FALSE(read->body().has_value());
        EXPECT_NE(read->failure().find("within 1000 ms"), std::string::npos) << read->failure();
    }
    // The connections are closed, not left to the servers.
    EXPECT_TRUE(loopUntil([&] { return server.abandoned() == 2; }));
}

TEST(HttpReaderTest, ABodyPastTheSizeLimitFailsWhetherAnnouncedOrNot) {
    using Pace = SlowHttpServer::Pace;
    SlowHttpServer server({{"/sized-fits", {Pace::atOnce, std::string(1000, 'a')}},
                           {"/sized-over", {Pace::atOnce, std::string(1001, 'b')}},
                           {"/unsized-fits", {Pace::unsized, std::string(1000, 'c')}},
                           {"/unsized-over", {Pace::unsized, std::string(40000, 'd')}}});
    const HttpReadLimits limits{10s, 1000};
    const struct {
        const char* path;
        bool read;
    } cases[] = {{"/sized-fits", true}, {"/sized-over", false}, {"/unsized-fits", true}, {"/unsized-over", false}};
    for (const auto& c : cases) {
        const StartedRead read = startRead(server.url(c.path), limits);
        ASSERT_TRUE(loopUntil([&] { return read.ended(); })) << c.path;
        EXPECT_EQ(read.body().has_value(), c.read) << c.path;
        if (read.body()) {
            EXPECT_EQ(read.body()->size(), 1000u) << c.path;
        } else {
            EXPECT_NE(read.failure().find("larger than 1000 bytes"), std::string::npos) << c.path;
        }
    }
}

TEST(HttpReaderTest, ACancelledReadClosesItsConnectionAndIsNeverTold) {
    SlowHttpServer server({{"/held", {SlowHttpServer::Pace::held, "late"}}});
    const StartedRead read = startRead(server.url("/held"));
    ASSERT_TRUE(loopUntil([&] { return server.arrived("/held") == 1; }));
    read.cancellation->cancel();
    EXPECT_TRUE(loopUntil([&] { return server.abandoned() == 1; }));
    server.release();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(read.ended());

    // Cancelled before it starts: it never reaches the server.
    const auto cancelled = std::make_shared<Cancellation>();
    cancelled->cancel();
    bool told = false;
    readHttpUrlAsync(server.url("/held"), {}, HttpReadShare::full, cancelled, [&](Outcome<std::string>) { told = true; });
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(told);
    EXPECT_EQ(server.arrived("/held"), 1);
}

// Tests that change what all reads share, and put it back.
class HttpReadCapacityTest : public ::testing::Test {
protected:
    void TearDown() override { setHttpReadCapacityForTesting(before_); }

private:
    HttpReadCapacity before_ = httpReadCapacity();
};

std::map<std::string, SlowHttpServer::Route> heldRoutes(int count) {
    std::map<std::string, SlowHttpServer::Route> routes;
    for (int i = 0; i < count; ++i) {
        routes["/r" + std::to_string(i)] = {SlowHttpServer::Pace::held, "body " + std::to_string(i)};
    }
    return routes;
}

TEST_F(HttpReadCapacityTest, ReadsPastAHostsConnectionsWaitTheirTurnAndAllComplete) {
    setHttpReadCapacityForTesting(HttpReadCapacity{});
    SlowHttpServer held(heldRoutes(20));
    SlowHttpServer other({{"/now", {SlowHttpServer::Pace::atOnce, "at once"}}});
    std::vector<StartedRead> reads;
    for (int i = 0; i < 20; ++i) {
        reads.push_back(startRead(held.url("/r" + std::to_string(i))));
    }
    const auto arrived = [&] {
        int count = 0;
        for (int i = 0; i < 20; ++i) {
            count += held.arrived("/r" + std::to_string(i));
        }
        return count;
    };
    ASSERT_TRUE(loopUntil([&] { return arrived() >= 6; }));
    // Another host is not kept waiting by the one that holds its connections.
    const StartedRead elsewhere = startRead(other.url("/now"));
    ASSERT_TRUE(loopUntil([&] { return elsewhere.ended(); }));
    EXPECT_EQ(elsewhere.body(), "at once");
    // The first six reads have the host's six connections; the others wait, in the order they started.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(held.arrived("/r" + std::to_string(i)), i < 6 ? 1 : 0) << i;
    }
    held.release();
    ASSERT_TRUE(loopUntil([&] { return std::all_of(reads.begin(), reads.end(), [](const StartedRead& r) { return r.ended(); }); }));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(reads[static_cast<std::size_t>(i)].body(), "body " + std::to_string(i));
    }
}

// The reads of the lesser share (a frame's plain reads) have a few connections of their own: however
// many of them a slow server holds, a read of the full share goes out at once, to another host and to
// that same one; and the lesser reads still all complete, in turn.
TEST_F(HttpReadCapacityTest, ReadsOfTheLesserShareNeverHoldTheFullShare) {
    // The full share as narrow as the lesser flood is wide: were they one pool, the flood would hold it.
    setHttpReadCapacityForTesting(HttpReadCapacity{.full = {6, 6}, .lesser = {2, 3}});
    auto routes = heldRoutes(20);
    routes["/own"] = {SlowHttpServer::Pace::held, "own"};
    SlowHttpServer slow(routes);
    SlowHttpServer slowToo(heldRoutes(20));
    SlowHttpServer fast({{"/now", {SlowHttpServer::Pace::atOnce, "at once"}}});
    std::vector<StartedRead> flood;
    for (SlowHttpServer* server : {&slow, &slowToo}) {
        for (int i = 0; i < 20; ++i) {
            flood.push_back(startRead(server->url("/r" + std::to_string(i)), {}, HttpReadShare::lesser));
        }
    }
    const auto arrived = [](const SlowHttpServer& server) {
        int count = 0;
        for (int i = 0; i < 20; ++i) {
            count += server.arrived("/r" + std::to_string(i));
        }
        return count;
    };
    ASSERT_TRUE(loopUntil([&] { return arrived(slow) + arrived(slowToo) >= 3; }));

    const StartedRead elsewhere = startRead(fast.url("/now"));
    const StartedRead sameHost = startRead(slow.url("/own"));
    ASSERT_TRUE(loopUntil([&] { return elsewhere.ended() && slow.arrived("/own") == 1; }));
    EXPECT_EQ(elsewhere.body(), "at once");
    // Meanwhile the flood has its two connections to a host and three in all, and no more (which host
    // has the third is the pool's choice); none of it has ended.
    EXPECT_LE(arrived(slow), 2);
    EXPECT_LE(arrived(slowToo), 2);
    EXPECT_EQ(arrived(slow) + arrived(slowToo), 3);
    EXPECT_TRUE(std::none_of(flood.begin(), flood.end(), [](const StartedRead& r) { return r.ended(); }));

    slow.release();
    slowToo.release();
    ASSERT_TRUE(loopUntil([&] {
        return sameHost.ended() && std::all_of(flood.begin(), flood.end(), [](const StartedRead& r) { return r.ended(); });
    }));
    EXPECT_EQ(sameHost.body(), "own");
    for (std::size_t i = 0; i < flood.size(); ++i) {
        EXPECT_EQ(flood[i].body(), "body " + std::to_string(i % 20)) << i;
    }
}

TEST_F(HttpReadCapacityTest, AReadWaitingForAConnectionFailsAtItsDeadlineAndNeverGoesOut) {
    setHttpReadCapacityForTesting(HttpReadCapacity{.full = {6, 2}});
    SlowHttpServer held(heldRoutes(2));
    SlowHttpServer other({{"/now", {SlowHttpServer::Pace::atOnce, "at once"}}});
    const StartedRead first = startRead(held.url("/r0"));
    const StartedRead second = startRead(held.url("/r1"));
    ASSERT_TRUE(loopUntil([&] { return held.arrived("/r0") == 1 && held.arrived("/r1") == 1; }));

    // Both connections of the program are taken: a read of another host waits, and its deadline
    // counts the wait.
    const StartedRead waiting = startRead(other.url("/now"), HttpReadLimits{300ms, 1000});
    ASSERT_TRUE(loopUntil([&] { return waiting.ended(); }));
    EXPECT_FALSE(waiting.body().has_value());
    EXPECT_NE(waiting.failure().find("within 300 ms"), std::string::npos) << waiting.failure();

    // A cancelled read that waits is gone too: its connection goes to the read after it.
    const StartedRead cancelled = startRead(other.url("/now"));
    const StartedRead after = startRead(other.url("/now"));
    cancelled.cancellation->cancel();
    held.release();
    ASSERT_TRUE(loopUntil([&] { return first.ended() && second.ended() && after.ended(); }));
    EXPECT_EQ(after.body(), "at once");
    EXPECT_FALSE(cancelled.ended());
    EXPECT_EQ(other.arrived("/now"), 1) << "a read that had ended still went out";
}

TEST_F(HttpReadCapacityTest, AReadThatWouldTakeAllReadsPastTheMemoryBudgetFails) {
    using Pace = SlowHttpServer::Pace;
    setHttpReadCapacityForTesting(HttpReadCapacity{.bytes = 3000});
    SlowHttpServer server({{"/holder", {Pace::dripping, std::string(2000, 'h')}},
                           {"/sized-1000", {Pace::atOnce, std::string(1000, 'a')}},
                           {"/sized-1500", {Pace::atOnce, std::string(1500, 'b')}},
                           {"/unsized-500", {Pace::unsized, std::string(500, 'c')}},
                           {"/unsized-1500", {Pace::unsized, std::string(1500, 'd')}}});
    const HttpReadLimits limits{60s, 2000};
    // Holds the whole length that it announced while its body drips in.
    const StartedRead holder = startRead(server.url("/holder"), limits);
    ASSERT_TRUE(loopUntil([] { return httpReadBytesHeldForTesting() == 2000; }));

    const struct {
        const char* path;
        bool read;
    } cases[] = {{"/sized-1000", true}, {"/sized-1500", false}, {"/unsized-500", true}, {"/unsized-1500", false}};
    for (const auto& c : cases) {
        const StartedRead read = startRead(server.url(c.path), limits);
        ASSERT_TRUE(loopUntil([&] { return read.ended(); })) << c.path;
        EXPECT_EQ(read.body().has_value(), c.read) << c.path << ": " << read.failure();
        if (!c.read) {
            EXPECT_NE(read.failure().find("3000 bytes that the reads of its share may hold together"), std::string::npos)
                << read.failure();
        }
        // Whatever the end, the read gave back what it held.
        EXPECT_EQ(httpReadBytesHeldForTesting(), 2000u) << c.path;
    }

    holder.cancellation->cancel();
    EXPECT_EQ(httpReadBytesHeldForTesting(), 0u);
    const StartedRead now = startRead(server.url("/sized-1500"), limits);
    ASSERT_TRUE(loopUntil([&] { return now.ended(); }));
    EXPECT_EQ(now.body(), std::string(1500, 'b'));
    EXPECT_EQ(httpReadBytesHeldForTesting(), 0u);
}

// However a read fails, its failure is of the one kind that its callers answer as a failed read.
TEST(HttpReaderTest, EveryFailureIsAFailedRead) {
    SlowHttpServer server({{"/ok", {SlowHttpServer::Pace::atOnce, "fine"}}, {"/silent", {SlowHttpServer::Pace::held, ""}}});
    const StartedRead ok = startRead(server.url("/ok"));
    const StartedRead silent = startRead(server.url("/silent"), HttpReadLimits{200ms, 1000});
    const StartedRead hostless = startRead("http:///no-host");
    EXPECT_FALSE(hostless.ended()) << "told in a later turn, as every end of a read is";
    ASSERT_TRUE(loopUntil([&] { return ok.ended() && silent.ended() && hostless.ended(); }));
    EXPECT_EQ(ok.body(), "fine");
    for (const StartedRead* failed : {&silent, &hostless}) {
        ASSERT_FALSE((*failed->result)->succeeded());
        EXPECT_EQ((*failed->result)->failure().kind(), FailureKind::readFailed) << failed->failure();
    }
}

} // namespace
} // namespace tavelmoor::testing
