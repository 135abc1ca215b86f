#include "TestEnvironment.h"

#include "AnswerFiles.h"
#include "DescriptorLimit.h"
#include "SchemeAnswers.h"
#include "SlowHttpServer.h"
#include "platform/FileAccessGrants.h"
#include "platform/FileWorker.h"
#include "platform/HttpReader.h"
#include "scheme/AppSchemeHandler.h"
#include "scheme/PendingAnswer.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Headers = std::map<std::string, std::string>;

const Headers dataFields{{"Access-Control-Allow-Origin", "app://tavelmoor"}, {"Cache-Control", "no-store"}};

std::optional<int> statusOf(const SchemeAnswer* answer) {
    if (answer == nullptr) {
        return std::nullopt;
    }
    const auto* form = std::get_if<SchemeAnswer::StatusForm>(&answer->response);
    return form != nullptr ? std::optional<int>(form->statusCode) : std::nullopt;
}

class DeferredAnswersTest : public TestEnvironment {
protected:
    void SetUp() override {
        TestEnvironment::SetUp();
        dataFolder = fs::path(Paths::websiteData());
        fs::create_directories(dataFolder / "letters");
        writeFile(dataFolder / "letters" / "note.txt", "Dear patient");
    }
    void TearDown() override {
        fileWorker::waitUntilIdle();
        TestEnvironment::TearDown();
    }

    static Answering answerLater(std::optional<std::string> method, const std::string& url,
                                 std::optional<std::string> body = std::nullopt, const Asker& asker = {}) {
        return startAnswer(SchemeRequest{url, std::move(method), std::move(body)}, asker);
    }

    static std::string fileUrl(const fs::path& path) { return "file://" + path.string(); }

    fs::path dataFolder;
};

// Every request takes the one path: its answer comes once, on the main thread, and only what needs
// neither the network nor the file worker (a read of a data file with nothing queued before it, a
// request refused or answered 400) comes within the call.
TEST_F(DeferredAnswersTest, EveryRequestGetsItsOneAnswer) {
    const Headers note{{"Content-Type", "text/plain"},
                       {"Content-Length", "12"},
                       {"Access-Control-Allow-Origin", "app://tavelmoor"},
                       {"Cache-Control", "no-store"}};
    const Headers noteRead{{"Content-Length", "12"},
                           {"Access-Control-Allow-Origin", "app://tavelmoor"},
                           {"Cache-Control", "no-store"}};
    const struct {
        const char* method;
        std::string url;
        std::optional<std::string> body;
        bool vouched;
        int status;
        Headers headers;
        std::optional<std::string> answerBody;
        bool answeredAtOnce;
    } cases[] = {
        {"GET", "app://website-data/letters/note.txt", std::nullopt, true, 200, note, "Dear patient", true},
        {"GET", "app://website-data/letters/missing.txt", std::nullopt, true, 404, dataFields, std::nullopt, true},
        {"GET", "app://website-data/..%2F..%2Fsecret", std::nullopt, true, 403, dataFields, std::nullopt, true},
        {"POST", "app://website-data/letters/reply.txt", "Dear doctor", true, 200, dataFields, std::nullopt, false},
        {"POST", "app://website-data/no-folder/reply.txt", "Dear doctor", true, 500, dataFields, std::nullopt, false},
        {"POST", "app://website-data/letters/unread.txt", "Dear doctor", false, 415, dataFields, std::nullopt, true},
        {"PUT", "app://website-data/letters/note.txt", "x", true, 400, {}, std::nullopt, false},
        {"POST", "app://temp-file/list.txt", "aspirin", true, 200, dataFields, std::nullopt, false},
        {"GET", "app://temp-file/list.txt", std::nullopt, true, 400, {}, std::nullopt, false},
        {"GET", "app://url?url=" + fileUrl(dataFolder / "letters" / "note.txt"), std::nullopt, true, 200, noteRead,
         "Dear patient", false},
        {"GET", "app://url?url=" + fileUrl(dataFolder / "letters" / "missing.txt"), std::nullopt, true, 404, dataFields,
         std::nullopt, false},
        {"GET", "app://url?url=file:///etc/hostname", std::nullopt, true, 403, dataFields, std::nullopt, true},
        {"GET", "app://url", std::nullopt, true, 400, dataFields, std::nullopt, true},
        {"GET", "app://nowhere/x", std::nullopt, true, 400, {}, std::nullopt, true},
        {"GET", "app:///no-host", std::nullopt, true, 400, {}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.url);
        const Answering later = answerLater(c.method, c.url, c.body, Asker{.bodyVouched = c.vouched});
        EXPECT_EQ(later.answeredWithinCall, c.answeredAtOnce);
        ASSERT_TRUE(loopUntil([&] { return later.answered(); }));
        const SchemeAnswer& answer = *later.answer();
        EXPECT_EQ(answer.url, c.url);
        EXPECT_EQ(statusOf(&answer), c.status);
        EXPECT_EQ(std::get<SchemeAnswer::StatusForm>(answer.response).headerFields, c.headers);
        EXPECT_EQ(answer.body, c.answerBody);
        mainQueue::drain();
        EXPECT_EQ(later.answers->size(), 1u);
    }
    EXPECT_EQ(readFile(dataFolder / "letters" / "reply.txt"), "Dear doctor");
    EXPECT_FALSE(fs::exists(dataFolder / "no-folder"));
    EXPECT_FALSE(fs::exists(dataFolder / "letters" / "unread.txt"));
}

// A completion that throws, in the call or when the file worker's result comes back, still leaves its
// request with one answer: the 500 (with the origin header from a data host), and the next request is
// answered as ever.
TEST_F(DeferredAnswersTest, ACompletionThatThrowsIsAnswered500Once) {
    const struct {
        const char* method;
        std::string url;
        std::optional<std::string> body;
        Headers headers;
    } cases[] = {
        {"GET", "app://tavelmoor/missing.js", std::nullopt, {}},                                  // within the call
        {"GET", "app://website-data/letters/note.txt", std::nullopt, dataFields},                 // within the call
        {"POST", "app://website-data/letters/reply.txt", "Dear doctor", dataFields},              // from the worker
        {"GET", "app://url?url=" + fileUrl(dataFolder / "letters" / "note.txt"), std::nullopt, dataFields},
    };
    for (const auto& c : cases) {
        for (const auto& thrown : std::vector<std::function<void()>>{[] { throw std::bad_alloc(); },
                                                                     [] { throw std::length_error("too long"); }}) {
            SCOPED_TRACE(std::string(c.method) + " " + c.url);
            auto answers = std::make_shared<std::vector<SchemeAnswer>>();
            auto throws = std::make_shared<bool>(true);
            answerPageRequest(PageRequest{SchemeRequest{c.url, c.method, c.body}, true, std::string(pageOrigin), true},
                              std::make_shared<Cancellation>(), [answers, throws, thrown](SchemeAnswer answer) {
                                  if (std::exchange(*throws, false)) {
                                      thrown();
                                  }
                                  answers->push_back(std::move(answer));
                              });
            ASSERT_TRUE(loopUntil([&] { return !answers->empty(); }));
            fileWorker::waitUntilIdle();
            mainQueue::drain();
            ASSERT_EQ(answers->size(), 1u);
            EXPECT_EQ(statusOf(&answers->front()), 500);
            EXPECT_EQ(std::get<SchemeAnswer::StatusForm>(answers->front().response).headerFields, c.headers);
        }
    }
    EXPECT_EQ(answerOf(SchemeRequest{"app://website-data/letters/note.txt", "GET", std::nullopt}).body, "Dear patient");
}

// The page may send an upload and a read of the same file without waiting in between: the read sees
// the upload, however large.
TEST_F(DeferredAnswersTest, AnUploadAndALaterReadKeepTheirOrder) {
    const std::string large(8 << 20, 'r');
    const Answering upload = answerLater("POST", "app://website-data/letters/note.txt", large);
    const Answering read = answerLater("GET", "app://website-data/letters/note.txt");
    ASSERT_TRUE(loopUntil([&] { return upload.answered() && read.answered(); }));
    EXPECT_EQ(statusOf(upload.answer()), 200);
    EXPECT_TRUE(bytesOf(*read.answer()) == large) << "the read came before the upload";
}

// The file work of a request keeps its order with earlier work on the same file, whichever host
// names it and however its path is spelt; another file is another key.
TEST_F(DeferredAnswersTest, OneFileHasOneOrderKeyHoweverItIsNamed) {
    const std::string note = fileOrderKey(Paths::websiteData(), "/letters/note.txt");
    EXPECT_EQ(note, "file:" + (dataFolder / "letters" / "note.txt").string());
    for (const auto& [folder, path] : {std::pair{Paths::websiteData(), std::string("/letters//./note.txt")},
                                       std::pair{Paths::websiteData(), std::string("/x/../letters/note.txt")},
                                       std::pair{Paths::appSupport(), std::string("website-data/letters/note.txt")},
                                       std::pair{std::string(), (dataFolder / "letters" / "note.txt").string()}}) {
        EXPECT_EQ(fileOrderKey(folder, path), note) << folder << " " << path;
    }
    EXPECT_NE(fileOrderKey(Paths::websiteData(), "/letters/reply.txt"), note);
    EXPECT_NE(fileOrderKey(Paths::temp(), "/letters/note.txt"), note);
}

// A large file is answered with the open file, as the host answers it: a data file at once, a file
// read through "url" from the worker. The descriptor goes with the answer, also when no one takes the
// answer any more.
TEST_F(DeferredAnswersTest, ALargeFileIsAnsweredOpenAndClosedWithItsAnswer) {
    const fs::path scan = dataFolder / "letters" / "scan.pdf";
    const std::string bytes = patternBytes(5u << 20);
    writeFile(scan, bytes);
    for (const std::string& url : {std::string("app://website-data/letters/scan.pdf"), "app://url?url=" + fileUrl(scan)}) {
        SCOPED_TRACE(url);
        const bool dataFile = url.starts_with("app://website-data");
        {
            const Answering later = answerLater("GET", url);
            EXPECT_EQ(later.answeredWithinCall, dataFile);
            ASSERT_TRUE(loopUntil([&] { return later.answered(); }));
            ASSERT_TRUE(later.answer()->bodyFile.has_value());
            const std::optional<std::string> type = dataFile ? std::optional<std::string>("application/pdf") : std::nullopt;
            EXPECT_EQ(std::get<SchemeAnswer::StatusForm>(later.answer()->response).headerFields,
                      AppSchemeHandler::responseHeaders(type, static_cast<std::int64_t>(bytes.size())));
            EXPECT_TRUE(bytesOf(*later.answer()) == bytes);
            EXPECT_EQ(descriptorsOpenOn(scan), 1);
        }
        EXPECT_EQ(descriptorsOpenOn(scan), 0);
        if (dataFile) {
            continue;
        }

        // Given up before the worker has opened the file, or after: the answer is dropped with its file.
        const Answering early = answerLater("GET", url);
        early.cancellation->cancel();
        const Answering late = answerLater("GET", url);
        fileWorker::waitUntilIdle();
        late.cancellation->cancel();
        mainQueue::drain();
        EXPECT_FALSE(early.answered() || late.answered());
        EXPECT_FALSE(fileWorker::hasPendingWork({}));
        EXPECT_EQ(descriptorsOpenOn(scan), 0);
    }
}

// A pick grants one read, also when the page starts two at once; a read that fails gives its grant back.
TEST_F(DeferredAnswersTest, OnePickGrantsOneReadEvenWhenReadsRunAtOnce) {
    const fs::path picked = root() / "Pictures" / "scan.png";
    fs::create_directories(picked.parent_path());
    const std::string url = "app://url?url=" + fileUrl(picked);

    fileAccess::beginAccess(fileUrl(picked));
    const Answering missing = answerLater("GET", url);
    ASSERT_TRUE(loopUntil([&] { return missing.answered(); }));
    EXPECT_EQ(statusOf(missing.answer()), 404);
    EXPECT_TRUE(fileAccess::isGranted(picked.string()));

    writeFile(picked, "scan");
    const Answering first = answerLater("GET", url);
    const Answering second = answerLater("GET", url);
    ASSERT_TRUE(loopUntil([&] { return first.answered() && second.answered(); }));
    EXPECT_EQ(statusOf(first.answer()), 200);
    EXPECT_EQ(first.answer()->body, "scan");
    EXPECT_EQ(statusOf(second.answer()), 403);
    EXPECT_FALSE(fileAccess::isGranted(picked.string()));
}

// A request given up (its window closed) is never answered; the work already done stays done.
TEST_F(DeferredAnswersTest, ARequestGivenUpIsNeverAnswered) {
    SlowHttpServer server({{"/held", {SlowHttpServer::Pace::held, "late"}}});
    const Answering web = answerLater("GET", "app://url?url=" + server.url("/held"));
    ASSERT_TRUE(loopUntil([&] { return server.arrived("/held") == 1; }));
    const Answering upload = answerLater("POST", "app://website-data/letters/given-up.txt", "kept");
    // The read waits for the upload of its file, so that it too is answered only after the cancel.
    const Answering read = answerLater("GET", "app://website-data/letters/given-up.txt");
    for (const Answering* answering : {&upload, &read, &web}) {
        answering->cancellation->cancel();
    }
    EXPECT_TRUE(loopUntil([&] { return server.abandoned() == 1; }));
    fileWorker::waitUntilIdle();
    mainQueue::drain();
    EXPECT_FALSE(upload.answered() || read.answered() || web.answered());
    EXPECT_EQ(readFile(dataFolder / "letters" / "given-up.txt"), "kept");
}

// A read past the deadline or the size limit fails with the status of any failed read.
TEST_F(DeferredAnswersTest, AnHttpReadPastItsLimitsFailsAsAFailedRead) {
    SlowHttpServer server({{"/silent", {SlowHttpServer::Pace::held, ""}},
                           {"/large", {SlowHttpServer::Pace::atOnce, std::string(2048, 'l')}},
                           {"/small", {SlowHttpServer::Pace::atOnce, std::string(1024, 's')}}});
    const HttpReadLimits before = httpReadLimits();
    // Long enough for the small read to end well within it on a busy machine.
    setHttpReadLimitsForTesting(HttpReadLimits{1s, 1024});
    const Answering silent = answerLater("GET", "app://url?url=" + server.url("/silent"));
    const Answering large = answerLater("GET", "app://url?url=" + server.url("/large"));
    const Answering small = answerLater("GET", "app://url?url=" + server.url("/small"));
    const bool ended = loopUntil([&] { return silent.answered() && large.answered() && small.answered(); });
    setHttpReadLimitsForTesting(before);
    ASSERT_TRUE(ended);
    EXPECT_EQ(statusOf(silent.answer()), 502);
    EXPECT_EQ(statusOf(large.answer()), 502);
    EXPECT_EQ(statusOf(small.answer()), 200);
    EXPECT_EQ(std::get<SchemeAnswer::StatusForm>(large.answer()->response).headerFields,
              AppSchemeHandler::responseHeaders(std::nullopt, std::nullopt));
}

// "url" reads that name no origin (a frame's plain GET) wait in a queue of their own: however many of
// them a slow server holds, the app's own read of that server goes out at once.
TEST_F(DeferredAnswersTest, PlainUrlReadsNeverHoldTheAppsOwn) {
    SlowHttpServer server({{"/held", {SlowHttpServer::Pace::held, "late"}},
                           {"/now", {SlowHttpServer::Pace::atOnce, "at once"}}});
    std::vector<Answering> flood;
    for (int i = 0; i < 20; ++i) {
        flood.push_back(answerLater("GET", "app://url?url=" + server.url("/held"), std::nullopt,
                                    Asker{.origin = std::nullopt}));
    }
    ASSERT_TRUE(loopUntil([&] { return server.arrived("/held") >= 2; }));
    const Answering own = answerLater("GET", "app://url?url=" + server.url("/now"));
    ASSERT_TRUE(loopUntil([&] { return own.answered(); }));
    EXPECT_EQ(own.answer()->body, "at once");
    EXPECT_LT(server.arrived("/held"), 20);
    EXPECT_TRUE(std::none_of(flood.begin(), flood.end(), [](const Answering& a) { return a.answered(); }));

    server.release();
    const auto allAnswered = [&] {
        return std::all_of(flood.begin(), flood.end(), [](const Answering& a) { return a.answered(); });
    };
    ASSERT_TRUE(loopUntil(allAnswered));
    for (const Answering& plain : flood) {
        EXPECT_EQ(plain.answer()->body, "late");
    }
}

// Plain "url" reads hold the memory of their bodies in a budget of their own: two of them that fill it,
// from a server that announces its length and then drips, leave the app's own read its whole budget,
// while a further plain read and an app read past the app's budget each fail as a failed read.
TEST_F(DeferredAnswersTest, PlainUrlReadsNeverTakeTheAppsBodyBudget) {
    using Pace = SlowHttpServer::Pace;
    const HttpReadCapacity before = httpReadCapacity();
    setHttpReadCapacityForTesting(HttpReadCapacity{.bytes = 2000, .lesserBytes = 2000});
    SlowHttpServer dripping({{"/drip", {Pace::dripping, std::string(1000, 'd')}}});
    SlowHttpServer server({{"/small", {Pace::atOnce, std::string(1000, 's')}},
                           {"/large", {Pace::atOnce, std::string(2001, 'l')}}});
    const Asker plain{.origin = std::nullopt};
    std::vector<Answering> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(answerLater("GET", "app://url?url=" + dripping.url("/drip"), std::nullopt, plain));
    }
    const bool filled = loopUntil([] { return httpReadBytesHeldForTesting(HttpReadShare::lesser) == 2000; });

    const Answering own = answerLater("GET", "app://url?url=" + server.url("/small"));
    const Answering ownTooLarge = answerLater("GET", "app://url?url=" + server.url("/large"));
    const Answering plainPastItsBudget = answerLater("GET", "app://url?url=" + server.url("/small"), std::nullopt, plain);
    const bool answered =
        filled && loopUntil([&] { return own.answered() && ownTooLarge.answered() && plainPastItsBudget.answered(); });
    const bool stillHeld = std::none_of(held.begin(), held.end(), [](const Answering& a) { return a.answered(); });
    for (const Answering& read : held) {
        read.cancellation->cancel();
    }
    setHttpReadCapacityForTesting(before);
    ASSERT_TRUE(filled);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(stillHeld);
    EXPECT_EQ(statusOf(own.answer()), 200);
    EXPECT_EQ(own.answer()->body, std::string(1000, 's'));
    EXPECT_EQ(statusOf(ownTooLarge.answer()), 502);
    EXPECT_EQ(statusOf(plainPastItsBudget.answer()), 502);
    EXPECT_EQ(httpReadBytesHeldForTesting(HttpReadShare::full), 0u);
    EXPECT_EQ(httpReadBytesHeldForTesting(HttpReadShare::lesser), 0u);
}

// An upload's body as the window's edge gives it: `size` bytes in pieces of 64 KB, fed on the main
// loop while its stream has room (at most 256 KB wait), until the body ends or its host wants no more.
class BodyFeeder : public std::enable_shared_from_this<BodyFeeder> {
public:
    explicit BodyFeeder(std::size_t size) : left_(size) {}

    BodyOpener opener() {
        return [this] {
            stream_ = std::make_shared<BodyStream>(256 * 1024);
            stream_->onRoom([weak = weak_from_this()] {
                mainQueue::post([weak] {
                    if (const auto feeder = weak.lock()) {
                        feeder->feed();
                    }
                });
            });
            feed();
            return stream_;
        };
    }
    // Nothing more is to be fed: the body ended, or its host let it go.
    bool done() const { return stream_ && stream_->closed(); }

private:
    void feed() {
        while (!stream_->closed() && !stream_->full()) {
            if (left_ == 0) {
                stream_->end();
                return;
            }
            const std::size_t piece = std::min<std::size_t>(left_, 64 * 1024);
            stream_->add(std::string(piece, 'u'));
            left_ -= piece;
        }
    }

    std::size_t left_;
    std::shared_ptr<BodyStream> stream_;
};

// Requests that come while the process has no descriptor left each get their one answer, an error
// status where a file cannot be opened or made (an upload whose body is still arriving too), and the
// same requests work again once descriptors are back.
TEST_F(DeferredAnswersTest, RequestsWhileDescriptorsAreUsedUpGetOneAnswerEach) {
    if (sanitizersNeedDescriptors) {
        GTEST_SKIP() << "The sanitizers' own checks need descriptors.";
    }
    writeFile(dataFolder / "letters" / "scan.pdf", patternBytes(1u << 20));
    fs::create_directories(fs::path(Paths::temp()));
    mainQueue::drain();
    fileWorker::waitUntilIdle();
    const struct {
        const char* method;
        std::string url;
        std::optional<std::string> body;
        std::size_t streamedBody; // bytes fed as the window feeds an upload, when there is no `body`
        int statusOnceBack;
    } cases[] = {
        {"GET", "app://website-data/letters/note.txt", std::nullopt, 0, 200},
        {"GET", "app://website-data/letters/scan.pdf", std::nullopt, 0, 200},
        {"GET", "app://url?url=" + fileUrl(dataFolder / "letters" / "note.txt"), std::nullopt, 0, 200},
        {"POST", "app://website-data/letters/reply.txt", "Dear doctor", 0, 200},
        {"POST", "app://temp-file/list.txt", "aspirin", 0, 200},
        {"POST", "app://temp-file/scan.bin", std::nullopt, 4u << 20, 200},
        {"POST", "app://website-data/letters/scan.bin", std::nullopt, 4u << 20, 200},
    };
    for (const bool usedUp : {true, false}) {
        std::vector<Answering> started;
        std::vector<std::shared_ptr<BodyFeeder>> feeders;
        std::optional<DescriptorsUsedUp> limit;
        if (usedUp) {
            limit.emplace();
        }
        for (const auto& c : cases) {
            Answering answering;
            auto& feeder = feeders.emplace_back(std::make_shared<BodyFeeder>(c.streamedBody));
            answerPageRequest(PageRequest{SchemeRequest{c.url, c.method, c.body}, true, std::string(pageOrigin), true},
                              answering.cancellation,
                              [answers = answering.answers](SchemeAnswer answer) { answers->push_back(std::move(answer)); },
                              c.streamedBody > 0 ? feeder->opener() : BodyOpener());
            started.push_back(std::move(answering));
        }
        const bool allAnswered = loopUntil([&] {
            return std::all_of(started.begin(), started.end(), [](const Answering& a) { return a.answered(); });
        });
        if (limit) {
            limit->restore();
        }
        ASSERT_TRUE(allAnswered) << (usedUp ? "with descriptors used up" : "with descriptors back");
        fileWorker::waitUntilIdle();
        mainQueue::drain();
        for (std::size_t index = 0; index < std::size(cases); ++index) {
            SCOPED_TRACE(std::string(cases[index].method) + " " + cases[index].url + (usedUp ? " (used up)" : ""));
            EXPECT_EQ(started[index].answers->size(), 1u);
            const std::optional<int> status = statusOf(started[index].answer());
            if (usedUp) {
                EXPECT_GE(status.value_or(0), 400);
            } else {
                EXPECT_EQ(status, cases[index].statusOnceBack);
            }
            if (cases[index].streamedBody > 0) {
                EXPECT_TRUE(feeders[index]->done());
            }
        }
    }
    EXPECT_EQ(fs::file_size(fs::path(Paths::temp()) / "scan.bin"), 4u << 20);
}

// Work that fails on the worker still answers its request, on the main thread, and leaves nothing
// pending behind it.
TEST_F(DeferredAnswersTest, WorkThatThrowsOnTheWorkerStillAnswers) {
    std::optional<std::string> outcome;
    fileWorker::run<int>({},[]() -> int { throw std::bad_alloc(); }, [&](int) { outcome = "done"; },
                         [&] { outcome = "failed"; });
    ASSERT_TRUE(loopUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome, "failed");
    EXPECT_FALSE(fileWorker::hasPendingWork({}));
}

} // namespace
} // namespace tavelmoor::testing
