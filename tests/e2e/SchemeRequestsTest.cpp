#include "WindowFixture.h"

#include "AnswerFiles.h"
#include "PercentEncoding.h"

#include "shell/ScriptMessages.h"

namespace tavelmoor::testing {
namespace {

using SchemeRequestsTest = WindowTest;

TEST_F(SchemeRequestsTest, TheAppsPageWritesThenReadsItsDataFiles) {
    ContentView& view = openWindow();
    EXPECT_EQ(run(view.page(), R"(
        await post("Directory", {action: "mkdirs", path: "letters"});
        const url = "app://website-data/letters/note%20one.txt";
        const first = await fetch(url, {method: "POST", body: "Dear patient"});
        const again = await fetch(url, {method: "POST", body: "Dear patient, again"});
        const read = await fetch(url);
        return [first.status, again.status, read.status, read.headers.get("Content-Type"),
                read.headers.get("Content-Length"), await read.text()];)"),
              R"([200,200,200,"text/plain","19","Dear patient, again"])");
    EXPECT_EQ(readFile(websiteData() + "/letters/note one.txt"), "Dear patient, again");
}

// Every read of a data file sees the file as it is now, never an answer that the view kept: the page's
// uploads and a read of the same URL by XMLHttpRequest, and a file that a message deletes.
TEST_F(SchemeRequestsTest, ReadsOfADataFileAreNeverAnsweredFromTheViewsCache) {
    ContentView& view = openWindow();
    EXPECT_EQ(run(view.page(), R"(
        await post("Directory", {action: "mkdirs", path: "letters"});
        const url = "app://website-data/letters/draft.txt";
        const read = () => new Promise((resolve) => {
            const xhr = new XMLHttpRequest();
            xhr.open("GET", url);
            xhr.onloadend = () => resolve([xhr.status, xhr.responseText]);
            xhr.send();
        });
        const seen = [];
        for (const version of ["v1", "v2", "v3"]) {
            const written = await fetch(url, {method: "POST", body: version});
            seen.push(written.status, await read());
        }
        seen.push(await settle(post("Directory", {action: "file-delete", path: "letters/draft.txt"})));
        seen.push(await read());
        return seen;)"),
              R"([200,[200,"v1"],200,[200,"v2"],200,[200,"v3"],{"value":null},[404,""]])");
    EXPECT_FALSE(std::filesystem::exists(websiteData() + "/letters/draft.txt"));
}

// A 32-bit FNV-1a sum, the same in the page and here.
constexpr const char* pageChecksum = R"(
    const sum = (bytes) => {
        let h = 2166136261;
        for (const b of bytes) { h ^= b; h = Math.imul(h, 16777619) >>> 0; }
        return h;
    };)";

std::uint32_t checksum(const std::string& bytes) {
    std::uint32_t h = 2166136261u;
    for (const unsigned char b : bytes) {
        h ^= b;
        h *= 16777619u;
    }
    return h;
}

// A file of a few megabytes comes to the page whole, with the header fields of a small one, through
// both hosts that read the program's files; nothing of the program keeps it open afterwards.
TEST_F(SchemeRequestsTest, TheAppsPageReadsLargeDataFilesWhole) {
    ContentView& view = openWindow();
    const std::filesystem::path scan = std::filesystem::path(websiteData()) / "scans" / "scan 1.pdf";
    std::filesystem::create_directories(scan.parent_path());
    const std::string bytes = patternBytes((4u << 20) + 5);
    writeFile(scan, bytes);
    for (const std::string& url : {std::string("app://website-data/scans/scan%201.pdf"),
                                   "app://url?url=" + percentEncoded("file://" + scan.string())}) {
        SCOPED_TRACE(url);
        const auto read = runJson(view.page(), std::string(pageChecksum) + R"(
            const answer = await fetch(")" + url + R"(");
            const body = new Uint8Array(await answer.arrayBuffer());
            return [answer.status, answer.headers.get("Content-Type"), answer.headers.get("Content-Length"),
                    body.length, sum(body)];)");
        const bool typed = url.starts_with("app://website-data");
        EXPECT_EQ(read, nlohmann::json::parse("[200," + std::string(typed ? "\"application/pdf\"" : "null") + ",\"" +
                                              std::to_string(bytes.size()) + "\"," + std::to_string(bytes.size()) +
                                              "," + std::to_string(checksum(bytes)) + "]"));
        EXPECT_TRUE(waitUntil([&] { return descriptorsOpenOn(scan) == 0; }));
    }
}

// A data file far larger than the page reads in the time of a test, made at once (its bytes are a hole).
std::filesystem::path hugeDataFile(const std::string& folder) {
    const std::filesystem::path huge = std::filesystem::path(folder) / "huge.bin";
    std::filesystem::create_directories(huge.parent_path());
    std::ofstream{huge};
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);
    return huge;
}

// A file that shrinks while the page reads it ends the read early, with the bytes there were: the page
// sees a body shorter than its "Content-Length". Nothing hangs, and the program goes on answering.
TEST_F(SchemeRequestsTest, AFileThatShrinksWhileItIsReadEndsTheReadEarly) {
    ContentView& view = openWindow();
    const std::filesystem::path huge = hugeDataFile(websiteData());
    // Shrunk as soon as the file is open, seen from here: the page's own script would hear of the
    // answer only after the view has passed it much of the body.
    run(view.page(), R"(
        window.reading = fetch("app://website-data/huge.bin").then(
            (answer) => answer.arrayBuffer().then((body) => body.byteLength, String));
        return 0;)");
    ASSERT_TRUE(waitUntil([&] { return descriptorsOpenOn(huge) == 1; }));
    std::filesystem::resize_file(huge, 1u << 20);
    const auto read = runJson(view.page(), "return await window.reading;");
    ASSERT_TRUE(read.is_number()) << read;
    EXPECT_LT(read.get<std::int64_t>(), std::int64_t{1} << 30);
    EXPECT_TRUE(waitUntil([&] { return descriptorsOpenOn(huge) == 0; }));
    EXPECT_EQ(run(view.page(), R"(return await post("GetTermsUrlType", {}))"), R"("default")");
}

// A window that closes during a long read lets go of the file.
TEST_F(SchemeRequestsTest, AWindowThatClosesDuringAReadLetsGoOfTheFile) {
    ContentView& view = openWindow();
    const std::filesystem::path scan = hugeDataFile(websiteData());
    run(view.page(), R"(window.reading = fetch("app://website-data/huge.bin").then((a) => a.arrayBuffer()); return 0;)");
    EXPECT_TRUE(waitUntil([&] { return descriptorsOpenOn(scan) == 1; }));
    for (GtkWindow* window : windows()) {
        gtk_window_destroy(window);
    }
    EXPECT_TRUE(waitUntil([&] { return windows().empty(); }));
    EXPECT_TRUE(waitUntil([&] { return descriptorsOpenOn(scan) == 0; }));
}

TEST_F(SchemeRequestsTest, AnUnknownHostIsAnswered400) {
    ContentView& view = openWindow();
    load(view.page(), "app://nowhere/records.json");
    EXPECT_EQ(mainStatus(view.page()), 400u);
}

// Loads `url` and waits until the view has settled on it. A load that the view stops does not end
// with exactly one "finished" of its own, so the loads are told apart by their address.
void loadAndSettle(WebKitWebView* page, const std::string& url) {
    webkit_web_view_load_uri(page, url.c_str());
    EXPECT_TRUE(waitUntil([&] { return WindowTest::uriOf(page) == url && !webkit_web_view_is_loading(page); })) << url;
}

// A page that is not the app's own reaches neither the messages nor the data hosts, whichever way it
// came into the view; the app's own page, loaded again, reaches both.
TEST_F(SchemeRequestsTest, AForeignPageReachesNoRecord) {
    const ForeignSite site;
    ContentView& view = openWindow();
    std::filesystem::create_directories(websiteData());
    writeFile(websiteData() + "/records.json", "patient records");
    Prefs::defaults().setObject("kept", "secret");

    for (const std::string& foreign : {site.url(), std::string("data:text/html,A%20page%20of%20data")}) {
        SCOPED_TRACE(foreign);
        loadAndSettle(view.page(), foreign);
        ASSERT_EQ(uriOf(view.page()).substr(0, 5), foreign.substr(0, 5));
        ASSERT_FALSE(ContentView::isOnAppOrigin(view.page()));

        // A page elsewhere has no message handlers at all: every post fails in the page.
        EXPECT_EQ(run(view.page(), R"(
            const tries = [["GetPref", {key: "secret"}], ["SetPref", {key: "secret", value: "stolen"}],
                           ["Directory", {action: "mkdirs", path: "planted"}],
                           ["PrescriptionsStore", {profileId: 42, action: "query", offset: null, limit: 9}],
                           ["ProfilesStore", {action: "query", offset: {id: null}, limit: 9}],
                           ["SuggestionsStore", {store: "custom-drug", action: "query", offset: null, limit: 9}],
                           ["GetTermsUrlType", {}]];
            const outcomes = [];
            for (const [name, body] of tries) {
                try { await post(name, body); outcomes.push("answered"); } catch (e) { outcomes.push(e.name); }
            }
            return [typeof window.webkit?.messageHandlers, [...new Set(outcomes)]];)"),
                  R"(["undefined",["TypeError"]])");
        // An upload from the page plants nothing.
        run(view.page(), R"(return await settle(fetch("app://website-data/planted.txt", {method: "POST", body: "x"})))");

        for (const std::string& gated : std::vector<std::string>{"app://website-data/records.json",
                                        "app://url?url=file://" + websiteData() + "/records.json",
                                        "app://temp-file/planted.txt"}) {
            loadAndSettle(view.page(), foreign);
            loadAndSettle(view.page(), gated);
            // The view stops the load before it reaches the program: no answer comes at all.
            EXPECT_EQ(mainStatus(view.page()), 0u) << gated;
        }
    }
    EXPECT_EQ(Prefs::defaults().stringForKey("secret"), std::optional<std::string>("kept"));
    EXPECT_FALSE(std::filesystem::exists(websiteData() + "/planted.txt"));
    EXPECT_FALSE(std::filesystem::exists(websiteData() + "/planted"));
    // The handler never ran: it would have opened (and made) the profile's database.
    EXPECT_FALSE(std::filesystem::exists(root() / "data" / "tavelmoor" / "db-prescriptions-42.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(root() / "tmp" / ("tavelmoor-" + std::to_string(getuid())) / "planted.txt"));

    // The app's own files stay public, and its page, once back, is answered again.
    loadAndSettle(view.page(), "app://tavelmoor");
    EXPECT_EQ(mainStatus(view.page()), 200u);
    EXPECT_EQ(run(view.page(), R"(return await post("GetPref", {key: "secret"}))"), R"("kept")");
    loadAndSettle(view.page(), "app://website-data/records.json");
    EXPECT_EQ(mainStatus(view.page()), 200u);
    EXPECT_EQ(run(view.page(), "return document.body.textContent"), R"("patient records")");
}

} // namespace
} // namespace tavelmoor::testing
