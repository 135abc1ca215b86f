#include "SlowHttpServer.h"

#include "platform/Failure.h"
#include "platform/HttpReader.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace tavelmoor::testing {
namespace {

using namespace std::chrono_literals;

// Runs the main loop until `done` holds; false when `timeout` passed first.
bool loopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return done();
}

// One read started on the main loop, and how it ended.
struct StartedRead {
    std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();
    std::shared_ptr<std::optional<HttpReadResult>> result = std::make_shared<std::optional<HttpReadResult>>();

    bool ended() const { return result->has_value(); }
    std::optional<std::string> body() const { return ended() ? (*result)->body : std::nullopt; }
};

StartedRead startRead(const std::string& url, const HttpReadLimits& limits = {}) {
    StartedRead read;
    readHttpUrlAsync(url, limits, read.cancellation, [result = read.result](HttpReadResult r) { *result = std::move(r); });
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
    const HttpReadLimits limits{300ms, 1 << 20};
    const StartedRead silent = startRead(server.url("/silent"), limits);
    const StartedRead dripping = startRead(server.url("/drip"), limits);
    ASSERT_TRUE(loopUntil([&] { return silent.ended() && dripping.ended(); }));
    for (const StartedRead* read : {&silent, &dripping}) {
        EXPECT_FALSE(read->body().has_value());
        EXPECT_NE((*read->result)->failure.find("within 300 ms"), std::string::npos) << (*read->result)->failure;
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
            EXPECT_NE((*read.result)->failure.find("larger than 1000 bytes"), std::string::npos) << c.path;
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
    readHttpUrlAsync(server.url("/held"), {}, cancelled, [&](HttpReadResult) { told = true; });
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(told);
    EXPECT_EQ(server.arrived("/held"), 1);
}

TEST(HttpReaderTest, TheWaitedForReadKeepsTheLimits) {
    SlowHttpServer server({{"/ok", {SlowHttpServer::Pace::atOnce, "fine"}}, {"/silent", {SlowHttpServer::Pace::held, ""}}});
    EXPECT_EQ(readHttpUrl(server.url("/ok")), "fine");
    EXPECT_THROW(readHttpUrl(server.url("/silent"), HttpReadLimits{200ms, 1000}), Failure);
    EXPECT_THROW(readHttpUrl("http:///no-host"), Failure);
}

} // namespace
} // namespace tavelmoor::testing
