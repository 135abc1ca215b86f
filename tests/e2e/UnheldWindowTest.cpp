#include "WindowFixture.h"

#include "SlowHttpServer.h"
#include "platform/HttpReader.h"

#include <sys/resource.h>

#include <algorithm>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using Pace = SlowHttpServer::Pace;

// No request of the page holds the window: reads of slow servers wait on their own, end at their
// deadline or size limit, and go quietly with a window that closes.
class UnheldWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        limitsBefore_ = httpReadLimits();
    }
    void TearDown() override {
        setHttpReadLimitsForTesting(limitsBefore_);
        WindowTest::TearDown();
    }

    // Starts a read through the "url" host without waiting for it; `window[name]` then holds its
    // outcome: [status, length of the body].
    static void startUrlRead(WebKitWebView* page, const std::string& name, const std::string& url) {
        run(page, "window['" + name + "'] = fetch('app://url?url=' + encodeURIComponent('" + url +
                      "')).then(async r => [r.status, (await r.arrayBuffer()).byteLength]); return null;");
    }

private:
    HttpReadLimits limitsBefore_;
};

TEST_F(UnheldWindowTest, MessagesAndDataReadsGoOnWhileAServerHoldsAUrlRead) {
    SlowHttpServer server({{"/terms", {Pace::held, "terms of use"}}, {"/leaflet", {Pace::held, "leaflet"}}});
    ContentView& view = openWindow();
    fs::create_directories(websiteData());
    writeFile(websiteData() + "/small.json", R"({"dose":"5 mg"})");

    // Two reads at once: both reach their server, neither waits for the other.
    startUrlRead(view.page(), "terms", server.url("/terms"));
    startUrlRead(view.page(), "leaflet", server.url("/leaflet"));
    ASSERT_TRUE(waitUntil([&] { return server.arrived("/terms") == 1 && server.arrived("/leaflet") == 1; }));

    // While both are held, the page's messages and data reads are answered: the server has not
    // answered yet, so none of them waited for it.
    EXPECT_EQ(runJson(view.page(), R"(
        const replies = [];
        for (let i = 0; i < 20; ++i) replies.push(await post("GetTermsUrlType", {}));
        const data = await (await fetch("app://website-data/small.json")).text();
        return [replies.every(r => r === "default"), data];)"),
              nlohmann::json::parse(R"([true, "{\"dose\":\"5 mg\"}"])"));
    EXPECT_EQ(server.abandoned(), 0);

    server.release();
    EXPECT_EQ(run(view.page(), "return [await window.terms, await window.leaflet]"), "[[200,12],[200,7]]");
}

TEST_F(UnheldWindowTest, AReadPastItsDeadlineOrSizeLimitFails) {
    SlowHttpServer server({{"/silent", {Pace::held, "never"}},
                           {"/drip", {Pace::dripping, std::string(100, 'd')}},
                           {"/large", {Pace::atOnce, std::string(64 * 1024 + 1, 'l')}},
                           {"/unsized", {Pace::unsized, std::string(256 * 1024, 'u')}},
                           {"/fits", {Pace::atOnce, std::string(64 * 1024, 'f')}}});
    // Short of the 10 s that the dripping body takes, long enough for the fitting read on a busy machine.
    setHttpReadLimitsForTesting(HttpReadLimits{std::chrono::seconds(5), 64 * 1024});
    ContentView& view = openWindow();
    for (const char* path : {"/silent", "/drip", "/large", "/unsized", "/fits"}) {
        startUrlRead(view.page(), path, server.url(path));
    }
    EXPECT_EQ(run(view.page(), R"(return [await window["/silent"], await window["/drip"], await window["/large"],
                                          await window["/unsized"], await window["/fits"]])"),
              "[[502,0],[502,0],[502,0],[502,0],[200,65536]]");
    // The reads that failed let go of their servers.
    EXPECT_TRUE(waitUntil([&] { return server.abandoned() >= 2; })) << server.abandoned();
}

// Lowers the soft limit of open descriptors of the test's process, which the window's processes
// inherit, and puts it back.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &before_);
        rlimit lowered = before_;
        lowered.rlim_cur = std::min(soft, before_.rlim_max);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit before_{};
};

// A page that starts reads by the thousand of a server that holds them takes a few connections, not
// the program's descriptors: under a common limit of 1,024 its databases, its data files and a read of
// another server go on working. Once the server answers, the waiting reads go out in their turn, and
// the window that closes gives up those still waiting.
TEST_F(UnheldWindowTest, ThousandsOfHeldReadsLeaveTheProgramItsDescriptors) {
    SlowHttpServer held({{"/held", {Pace::held, "late"}}});
    SlowHttpServer answering({{"/now", {Pace::atOnce, "at once"}}});
    const DescriptorLimit limit(1024);
    // The reads waiting their turn at the end can wait longer than the usual deadline on a busy
    // machine, which is not what this test is about.
    setHttpReadLimitsForTesting(HttpReadLimits{std::chrono::minutes(2), httpReadLimits().maxBytes});
    ContentView& view = openWindow();
    fs::create_directories(websiteData());

    run(view.page(), "window.held = []; window.ended = 0; for (let i = 0; i < 1200; ++i) window.held.push(fetch("
                     "'app://url?url=' + encodeURIComponent('" + held.url("/held") +
                     "')).then(r => r.status, () => 'failed').finally(() => ++window.ended)); return null;");
    ASSERT_TRUE(waitUntil([&] { return held.arrived("/held") >= 6; }));

    // Sent after the 1,200 reads, so the program has them all under way by the time it answers.
    EXPECT_EQ(runJson(view.page(), R"(
        const v = {date: 1700000000000, drugs: "[]", flags: 0};
        for (const column of ["doctor_name", "doctor_qualification", "doctor_address", "doctor_registration_no",
                              "doctor_mobile_no", "doctor_hospital_name", "doctor_other_details", "patient_name",
                              "patient_age", "patient_address", "patient_mobile_no", "patient_diagnosis",
                              "chief_complaints", "clinical_features", "examination", "investigations", "advice",
                              "notes", "anything_else"]) {
            v[column] = "";
        }
        const prescription = await settle(post("PrescriptionsStore", {profileId: 3, action: "add", v}));
        const profile = await settle(post("ProfilesStore", {action: "add", v: {doctor: "Dr. Rao"}}));
        const written = (await fetch("app://website-data/note.txt", {method: "POST", body: "dose 5 mg"})).status;
        const read = await fetch("app://url?url=" + encodeURIComponent(")" + answering.url("/now") + R"("));
        return {prescription, profile, written, read: [read.status, await read.text()], ended: window.ended};)"),
              nlohmann::json::parse(R"({"prescription":{"value":1},"profile":{"value":1},"written":200,)"
                                    R"("read":[200,"at once"],"ended":0})"));
    EXPECT_EQ(readFile(websiteData() + "/note.txt"), "dose 5 mg");
    EXPECT_EQ(held.arrived("/held"), 6) << "the held reads took more than a host's connections";

    // Twenty turns of the host's connections; the reads after them are given up with the window.
    held.release();
    EXPECT_EQ(run(view.page(), "return (await Promise.all(window.held.slice(0, 120))).filter(s => s === 200).length"),
              "120");
}

// An upload whose body takes several turns of the loop to read arrives whole, and a read of the same
// file sent right after it without waiting sees all of it.
TEST_F(UnheldWindowTest, ALargeUploadArrivesWholeAndAReadSentRightAfterSeesIt) {
    ContentView& view = openWindow();
    fs::create_directories(websiteData());
    writeFile(websiteData() + "/scan.bin", "old");
    EXPECT_EQ(run(view.page(), R"(
        const big = "0123456789abcdef".repeat(1 << 19);
        const upload = fetch("app://website-data/scan.bin", {method: "POST", body: big});
        const read = fetch("app://website-data/scan.bin");
        const [written, got] = [await upload, await read];
        return [written.status, got.status, (await got.text()) === big];)"),
              "[200,200,true]");
    EXPECT_EQ(fs::file_size(websiteData() + "/scan.bin"), 8u << 20);
}

// A window that closes while its reads, uploads and file reads are pending harms neither the program
// nor the files: the network read stops, and another window goes on working.
TEST_F(UnheldWindowTest, ClosingAWindowDuringItsReadsHarmsNothing) {
    SlowHttpServer server({{"/held", {Pace::held, "late"}}});
    ContentView& closing = openWindow();
    GtkWindow* closingWindow = windows().front();
    ContentView& staying = openWindow();
    fs::create_directories(websiteData());
    const std::string large(24 << 20, 'p');
    writeFile(websiteData() + "/large.bin", large);

    startUrlRead(closing.page(), "held", server.url("/held"));
    ASSERT_TRUE(waitUntil([&] { return server.arrived("/held") == 1; }));
    run(closing.page(), R"(
        const big = "u".repeat(16 << 20);
        fetch("app://website-data/upload.bin", {method: "POST", body: big});
        fetch("app://website-data/large.bin");
        fetch("app://url?url=" + encodeURIComponent("file://" + ")" + websiteData() + R"(/large.bin"));
        return null;)");
    gtk_window_destroy(closingWindow);
    EXPECT_TRUE(waitUntil([&] { return server.abandoned() == 1; })) << "the read went on after its window closed";
    server.release();

    // The other window is answered as before; an upload that got through is whole.
    EXPECT_EQ(run(staying.page(), R"(
        const reply = await post("GetTermsUrlType", {});
        const read = await fetch("app://website-data/large.bin");
        return [reply, read.status, (await read.arrayBuffer()).byteLength];)"),
              "[\"default\",200," + std::to_string(large.size()) + "]");
    if (fs::exists(websiteData() + "/upload.bin")) {
        EXPECT_EQ(fs::file_size(websiteData() + "/upload.bin"), 16u << 20);
    }
}

// A page of another site, shown in a frame of the app's own page, tries to write into the data folder
// with a fetch and with a form: both are refused, and nothing is written. (The form's frame, which the
// view stops, never says that it has ended: the fetches made after it are waited for.)
TEST_F(UnheldWindowTest, AForeignFrameInTheAppsPageWritesNothing) {
    const std::string framePage = R"(<!doctype html><title>Elsewhere</title>
        <form method="POST" action="app://website-data/planted-form.txt" target="sink" enctype="text/plain">
          <input name="note" value="planted"></form>
        <iframe name="sink"></iframe>
        <script>
          const tried = [];
          const tell = (what) => { tried.push(what); if (tried.length === 3) parent.postMessage("tried", "*"); };
          document.forms[0].submit();
          fetch("app://website-data/planted-fetch.txt", {method: "POST", mode: "no-cors", body: "planted"})
            .then(() => tell("fetch"), () => tell("fetch refused"));
          fetch("app://temp-file/planted.txt", {method: "POST", mode: "no-cors", body: "planted"})
            .then(() => tell("upload"), () => tell("upload refused"));
          fetch("app://website-data/planted-quietly.txt",
                {method: "POST", mode: "no-cors", referrerPolicy: "no-referrer", body: "planted"})
            .then(() => tell("quiet fetch"), () => tell("quiet fetch refused"));
        </script>)";
    const auto server = GObjectRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
    soup_server_add_handler(
        server.get(), nullptr,
        [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer page) {
            const auto& html = *static_cast<const std::string*>(page);
            soup_server_message_set_status(message, 200, nullptr);
            soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, html.data(), html.size());
        },
        const_cast<std::string*>(&framePage), nullptr);
    ASSERT_TRUE(soup_server_listen_local(server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr));
    GSList* uris = soup_server_get_uris(server.get());
    const GCharPtr siteUrl{g_uri_to_string(static_cast<GUri*>(uris->data))};
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

    ContentView& view = openWindow();
    fs::create_directories(websiteData());
    EXPECT_EQ(run(view.page(), std::string(R"(
        const frame = document.createElement("iframe");
        const tried = new Promise(resolve => addEventListener("message", e => { if (e.data === "tried") resolve(true); }));
        frame.src = ")") + siteUrl.get() + R"(";
        document.body.append(frame);
        return await tried;)"),
              "true");
    EXPECT_TRUE(ContentView::isOnAppOrigin(view.page()));
    EXPECT_TRUE(fs::is_empty(websiteData())) << "the frame wrote into the data folder";
    EXPECT_FALSE(fs::exists(root() / "tmp" / ("tavelmoor-" + std::to_string(getuid())) / "planted.txt"));

    // The app's own page still writes there.
    EXPECT_EQ(run(view.page(), R"(return (await fetch("app://website-data/own.txt", {method: "POST", body: "own"})).status)"),
              "200");
    EXPECT_EQ(readFile(websiteData() + "/own.txt"), "own");
}

} // namespace
} // namespace tavelmoor::testing

namespace tavelmoor::testing {
namespace {

// An upload that a window began is written whole even when the window closes while its body is still
// on the way, and nothing of it is left half-written.
TEST_F(UnheldWindowTest, AnUploadOfAWindowThatClosesIsStillWrittenWhole) {
    ContentView& view = openWindow();
    const fs::path temp = root() / "tmp" / ("tavelmoor-" + std::to_string(getuid()));
    const auto writing = [&] {
        std::error_code error;
        for (auto it = fs::directory_iterator(temp, error); !error && it != fs::directory_iterator(); it.increment(error)) {
            if (it->path().filename().string().rfind(".writing-", 0) == 0) {
                return true;
            }
        }
        return false;
    };
    run(view.page(), R"(
        const body = new Uint8Array(64 << 20);
        body.fill(7);
        fetch("app://temp-file/scan.bin", {method: "POST", body});)",
        nullptr, 120s);
    // Closed once the worker writes (or, on a slow machine, has already written) the upload.
    ASSERT_TRUE(waitUntil([&] { return writing() || fs::exists(temp / "scan.bin"); }, 120s))
        << "the upload never reached the file worker";
    for (GtkWindow* window : windows()) {
        gtk_window_destroy(window);
    }
    EXPECT_TRUE(waitUntil([&] { return fs::exists(temp / "scan.bin") && !writing(); }, 120s));
    EXPECT_EQ(readFile(temp / "scan.bin"), std::string(std::size_t{64} << 20, '\7'));
}

} // namespace
} // namespace tavelmoor::testing
