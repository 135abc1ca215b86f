#include "WindowFixture.h"

#include "RecordingSite.h"

#include "platform/FileWorker.h"
#include "shell/AppScheme.h"
#include "storage/Prefs.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <map>
#include <set>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;

// What no page or frame may do: end the program with a request body, or reach the records from a frame
// of another origin; and what the app's own page still does: upload files, whole.
class PageGuardTest : public WindowTest {
protected:
    std::string tempFolder() const { return (root() / "tmp" / ("tavelmoor-" + std::to_string(getuid()))).string(); }

    // The files in the data and temporary folders, by path below either.
    std::set<std::string> filesWritten() const {
        std::set<std::string> found;
        for (const auto& folder : {websiteData(), tempFolder()}) {
            std::error_code error;
            for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
                 it.increment(error)) {
                found.insert(fs::relative(it->path(), folder).string());
            }
        }
        return found;
    }
};

// An "http" site on 127.0.0.1 that serves one page at every path, and keeps the paths asked for.
class OnePageSite {
public:
    explicit OnePageSite(std::string html) : html_(std::move(html)), server_(GObjectRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr))) {
        soup_server_add_handler(
            server_.get(), nullptr,
            [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
                auto& site = *static_cast<OnePageSite*>(data);
                site.asked_.insert(path);
                soup_server_message_set_status(message, 200, nullptr);
                soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, site.html_.data(), site.html_.size());
            },
            this, nullptr);
        EXPECT_TRUE(soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr));
        GSList* uris = soup_server_get_uris(server_.get());
        const GCharPtr text{g_uri_to_string(static_cast<GUri*>(uris->data))};
        url_ = text.get();
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    const std::string& url() const { return url_; }
    const std::set<std::string>& asked() const { return asked_; }
    OnePageSite(const OnePageSite&) = delete;
    OnePageSite& operator=(const OnePageSite&) = delete;

private:
    std::string html_;
    std::set<std::string> asked_;
    GObjectRef<SoupServer> server_;
    std::string url_;
};

// Script that defines `viaFetch(url, body)` and `viaXhr(url, body)`, which POST the body and give the
// answer's status.
const std::string uploadWays = R"(
        const viaFetch = async (url, body) => (await fetch(url, {method: "POST", body})).status;
        const viaXhr = (url, body) => new Promise((resolve) => {
            const request = new XMLHttpRequest();
            request.open("POST", url);
            request.onloadend = () => resolve(request.status);
            request.send(body);
        });)";

// Every way the page sends a file's bytes, to both hosts that store bodies: each arrives whole, a
// FormData as the multipart text the page sent.
TEST_F(PageGuardTest, TheAppsPageUploadsBlobsFilesAndFormDataWhole) {
    ContentView& view = openWindow();
    fs::create_directories(websiteData());
    const auto sent = runJson(view.page(), uploadWays + R"(
        const form = () => { const data = new FormData(); data.append("note", "kept");
                             data.append("scan", new File(["scan bytes"], "scan.txt", {type: "text/plain"})); return data; };
        const bodies = {
            blob: () => new Blob(["blob bytes"]),
            typed: () => new Blob(["typed bytes"], {type: "image/png"}),
            file: () => new File(["file bytes"], "letter.txt"),
            form,
        };
        const statuses = {};
        for (const [way, send] of [["fetch", viaFetch], ["xhr", viaXhr]])
            for (const host of ["temp-file", "website-data"])
                for (const [kind, make] of Object.entries(bodies))
                    statuses[`${way}-${host}-${kind}`] = await send(`app://${host}/${way}-${kind}.bin`, make());
        return statuses;)");
    for (const auto& [name, status] : sent.items()) {
        EXPECT_EQ(status, 200) << name;
    }
    const std::map<std::string, std::string> plain = {
        {"blob", "blob bytes"}, {"typed", "typed bytes"}, {"file", "file bytes"}};
    for (const std::string way : {"fetch", "xhr"}) {
        for (const auto& folder : {tempFolder(), websiteData()}) {
            for (const auto& [kind, bytes] : plain) {
                EXPECT_EQ(readFile(folder + "/" + way + "-" + kind + ".bin"), bytes) << folder << " " << way << " " << kind;
            }
            const std::string multipart = readFile(folder + "/" + way + "-form.bin");
            EXPECT_NE(multipart.find("Content-Disposition: form-data; name=\"note\"\r\n\r\nkept\r\n"), std::string::npos)
                << multipart;
            EXPECT_NE(multipart.find("Content-Disposition: form-data; name=\"scan\"; filename=\"scan.txt\"\r\n"
                                     "Content-Type: text/plain\r\n\r\nscan bytes\r\n"),
                      std::string::npos)
                << multipart;
        }
    }
}

// What cannot be made into bytes before it leaves (a synchronous request with a file, a form that
// submits one) fails alone with a clear answer, unread; the program goes on.
TEST_F(PageGuardTest, AFileBodyThatCannotBeVouchedForFailsAloneAndTheProgramGoesOn) {
    ContentView& view = openWindow();
    fs::create_directories(websiteData());
    EXPECT_EQ(run(view.page(), R"(
        const request = new XMLHttpRequest();
        request.open("POST", "app://temp-file/sync.bin", false);
        try { request.send(new Blob(["x"])); return "sent"; } catch (e) { return e.name; })"),
              R"("InvalidAccessError")");

    // A form that submits a file, and one that repeats the URL of an upload the page's fetch made (a
    // mark vouches once).
    const std::string vouchedOnce = run(view.page(), R"(
        return (await fetch("app://temp-file/once.txt", {method: "POST", body: "once"})).url;)");
    for (const std::string& submit : {std::string(R"(
        const form = Object.assign(document.createElement("form"),
                                   {method: "POST", action: "app://website-data/form.bin", enctype: "multipart/form-data"});
        const input = Object.assign(document.createElement("input"), {type: "file", name: "scan"});
        const files = new DataTransfer();
        files.items.add(new File(["scan"], "scan.txt"));
        input.files = files.files;)"),
                                      R"(
        const form = Object.assign(document.createElement("form"), {method: "POST", action: )" + vouchedOnce + R"(});
        const input = Object.assign(document.createElement("input"), {name: "again", value: "twice"});)"}) {
        LoadCounter loads(view.page());
        run(view.page(), submit + R"(
            form.append(input);
            document.body.append(form);
            setTimeout(() => form.submit(), 0);)");
        ASSERT_TRUE(loads.waitForLoad()) << submit;
        EXPECT_EQ(mainStatus(view.page()), 415u) << submit;
        load(view.page(), ContentView::startUrl());
    }
    EXPECT_EQ(run(view.page(), R"(return await post("GetPref", {key: "never set"});)"), "null");
    EXPECT_EQ(filesWritten(), std::set<std::string>{"once.txt"});
    EXPECT_EQ(readFile(tempFolder() + "/once.txt"), "once");
}

// Script that defines `names`, every message name, and `bodies`, a body for each that would change
// the records, with `directory` as the "Directory" message's.
std::string everyMessage(const std::string& directory) {
    return R"(
        const names = ["GetPref", "SetPref", "ProfilesStore", "SuggestionsStore", "PrescriptionsStore",
                       "Directory", "PickFile", "FileActions", "GetTermsUrlType"];
        const bodies = {GetPref: {key: "secret"}, SetPref: {key: "secret", value: "planted"},
                        ProfilesStore: {action: "add", v: {name: "Planted"}},
                        SuggestionsStore: {store: "custom", action: "put", v: {name: "planted"}},
                        PrescriptionsStore: {profileId: 1, action: "delete-store"},
                        Directory: )" + directory + R"(, PickFile: {mimeType: "image/*"},
                        FileActions: {action: "open", tempFileName: "x"}, GetTermsUrlType: {}};)";
}

// A frame of another origin placed in the app's page (a site elsewhere, a "data:" frame, a sandboxed
// one, and a blank frame that one of them makes and scripts) has no message handler: nothing it asks
// for happens. Its file bodies, sent every way to every host, end nothing and write nothing.
TEST_F(PageGuardTest, FramesOfAnotherOriginReachNoMessageAndEndNothing) {
    const std::string attempt = everyMessage(R"({action: "mkdirs", path: "planted"})") + R"(
        const reach = async (win) => {
            let answered = 0;
            for (const name of names) {
                try { await win.webkit.messageHandlers[name].postMessage(bodies[name]); ++answered; }
                catch (e) { if (e.name !== "TypeError") ++answered; }
            }
            return answered;
        };
        const upload = async (win) => {
            const file = () => new win.File(["planted"], "planted.txt");
            const form = () => { const data = new win.FormData(); data.append("f", file()); return data; };
            for (const host of ["temp-file", "website-data", "url", "tavelmoor", "elsewhere"]) {
                for (const body of [new win.Blob(["planted"]), file(), form()]) {
                    await win.fetch(`app://${host}/planted.txt`, {method: "POST", mode: "no-cors", body}).catch(() => {});
                    await new Promise((resolve) => { const request = new win.XMLHttpRequest();
                        request.open("POST", `app://${host}/planted.txt`); request.onloadend = resolve; request.send(body); });
                }
                try { win.navigator.sendBeacon(`app://${host}/planted.txt`, new win.Blob(["planted"])); } catch (e) {}
            }
        };
        const tried = async () => {
            const child = document.createElement("iframe");
            document.body.append(child);
            // A sandboxed frame cannot reach into its own blank child (each has an origin of its own).
            const blankWindow = (() => { try { void child.contentWindow.document; return child.contentWindow; } catch (e) { return null; } })();
            const own = await reach(window);
            const blank = blankWindow ? await reach(blankWindow) : 0;
            await upload(window);
            if (blankWindow) await upload(blankWindow);
            parent.postMessage({own, blank, handlers: typeof window.webkit?.messageHandlers,
                                blankHandlers: typeof blankWindow?.webkit?.messageHandlers}, "*");
        };
        tried().catch((e) => parent.postMessage({failed: String(e)}, "*"));
    )";
    const std::string page = "<!doctype html><body><script>" + attempt + "</script>";
    OnePageSite site(page);

    ContentView& view = openWindow();
    fs::create_directories(websiteData());
    ASSERT_EQ(run(view.page(), R"(return await post("SetPref", {key: "secret", value: "TOPSECRET"});)"), "null");
    const auto reports = runJson(view.page(), R"(
        const page = )" + nlohmann::json(page).dump() + R"(;
        const frames = {
            http: (frame) => { frame.src = )" + nlohmann::json(site.url()).dump() + R"(; },
            data: (frame) => { frame.src = "data:text/html," + encodeURIComponent(page); },
            sandboxed: (frame) => { frame.sandbox = "allow-scripts"; frame.srcdoc = page; },
        };
        const reports = {};
        const heard = new Promise((resolve) => addEventListener("message", (event) => {
            for (const [name, frame] of Object.entries(frames))
                if (event.source === document.getElementById(name).contentWindow) reports[name] = event.data;
            if (Object.keys(reports).length === Object.keys(frames).length) resolve();
        }));
        for (const [name, set] of Object.entries(frames)) {
            const frame = Object.assign(document.createElement("iframe"), {id: name});
            set(frame);
            document.body.append(frame);
        }
        await heard;
        return reports;)");
    for (const auto& name : {"http", "data", "sandboxed"}) {
        EXPECT_EQ(reports[name], nlohmann::json::parse(R"({"own": 0, "blank": 0, "handlers": "undefined", "blankHandlers": "undefined"})")) << name;
    }

    // Nothing they asked for happened, and the app's page is answered as before.
    EXPECT_EQ(run(view.page(), R"(return [await post("GetPref", {key: "secret"}),
                                         await post("ProfilesStore", {action: "query", offset: {id: null}, limit: 10})];)"),
              R"(["TOPSECRET",[]])");
    EXPECT_TRUE(filesWritten().empty());
}

// A page elsewhere inside the app's page makes children whose scripts are off (the guard never runs in
// them) and posts through their handlers, which it can reach as their parent: nothing it asks for
// happens, and every post is refused with the same answer.
TEST_F(PageGuardTest, AFrameWhoseScriptsAreOffLendsItsHandlersToNoOne) {
    const std::string attempt = everyMessage(R"({action: "rmdir", path: ""})") + R"(
        const children = {blank: () => {}, srcdoc: (child) => { child.srcdoc = "<p>child</p>"; },
                          loaded: (child) => { child.src = location.href + "child"; }};
        const tried = async () => {
            const answers = {};
            for (const [way, set] of Object.entries(children)) {
                const child = document.createElement("iframe");
                child.sandbox = "allow-same-origin allow-forms";
                set(child);
                const loaded = new Promise((resolve) => { child.onload = resolve; });
                document.body.append(child);
                await loaded;
                const handlers = child.contentWindow.webkit.messageHandlers;
                answers[way] = [];
                for (const name of names) {
                    try { answers[way].push({value: await handlers[name].postMessage(bodies[name])}); }
                    catch (e) { answers[way].push({error: e.message}); }
                }
            }
            parent.postMessage(answers, "*");
        };
        tried().catch((e) => parent.postMessage({failed: String(e)}, "*"));
    )";
    OnePageSite site("<!doctype html><body><script>" + attempt + "</script>");

    ContentView& view = openWindow();
    fs::create_directories(websiteData() + "/kept");
    ASSERT_EQ(run(view.page(), R"(return await post("SetPref", {key: "secret", value: "TOPSECRET"});)"), "null");
    const auto answers = runJson(view.page(), R"(
        const frame = Object.assign(document.createElement("iframe"), {src: )" + nlohmann::json(site.url()).dump() + R"(});
        const heard = new Promise((resolve) => addEventListener("message", (event) => resolve(event.data)));
        document.body.append(frame);
        return await heard;)");
    for (const std::string way : {"blank", "srcdoc", "loaded"}) {
        ASSERT_TRUE(answers.contains(way)) << answers;
        ASSERT_EQ(answers[way].size(), 9u) << answers;
        for (const auto& answer : answers[way]) {
            EXPECT_EQ(answer, nlohmann::json({{"error", "Messages are answered only for the app's own page."}})) << way;
        }
    }
    EXPECT_EQ(run(view.page(), R"(return [await post("GetPref", {key: "secret"}),
                                         await post("ProfilesStore", {action: "query", offset: {id: null}, limit: 10})];)"),
              R"(["TOPSECRET",[]])");
    EXPECT_TRUE(fs::is_directory(websiteData() + "/kept"));
}

// Script that defines `tryEveryWay(targets)`: for each target (a name and a function from a file
// ending to a URL), every plain load of it that ends in an event, one after the other, and what each
// gave ("load" or "error"); and `frame(url)`, which places a frame of the URL and does not wait for it
// (a frame whose load is stopped never says so).
const std::string everyPlainLoad = R"(
        const settled = (element) => new Promise((resolve) => {
            element.onload = () => resolve("load");
            element.onerror = () => resolve("error");
            document.body.append(element);
        });
        const ways = {
            script: [".js", (url) => settled(Object.assign(document.createElement("script"), {src: url}))],
            stylesheet: [".css", (url) => settled(Object.assign(document.createElement("link"), {rel: "stylesheet", href: url}))],
            image: [".svg", (url) => settled(Object.assign(document.createElement("img"), {src: url}))],
            fetch: [".js", (url) => fetch(url, {mode: "no-cors"}).then(() => "load", () => "error")],
        };
        const tryEveryWay = async (targets) => {
            const seen = {};
            for (const [name, urlOf] of Object.entries(targets))
                for (const [way, [ending, load]] of Object.entries(ways)) seen[`${name} ${way}`] = await load(urlOf(ending));
            return seen;
        };
        const frame = (url) => document.body.append(Object.assign(document.createElement("iframe"), {src: url}));)";

// A frame of another origin in the app's page loads nothing of the data hosts by a plain load (a
// script, a stylesheet, an image, a "no-cors" fetch, a frame), however it spells the host: each load
// fails the same whether the file is there or not, and never reaches the program (a "url" read of a
// site is never made). The app's own page still loads the same. The window is made while the rules that
// stop those loads are still being compiled, and waits for them.
TEST_F(PageGuardTest, FramesOfAnotherOriginLoadNothingOfTheDataHosts) {
    fs::create_directories(websiteData() + "/g");
    writeFile(websiteData() + "/g/leak.js", "window.leaked = true;");
    writeFile(websiteData() + "/g/leak.css", "body { color: rgb(1, 2, 3); }");
    writeFile(websiteData() + "/g/leak.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="37" height="91"/>)");
    OnePageSite reads("");
    const std::string targets = "{existing: (ending) => 'app://website-data/g/leak' + ending,"
                                " missing: (ending) => 'app://website-data/g/missing' + ending,"
                                " escapedHost: (ending) => 'app://%77ebsite-data/g/leak' + ending,"
                                " userName: (ending) => 'app://someone@website-data/g/leak' + ending,"
                                " letterCase: (ending) => 'app://Website-Data/g/leak' + ending,"
                                " fileByUrl: (ending) => 'app://url/?url=' + encodeURIComponent('file://" +
                                websiteData() + "/g/leak' + ending),"
                                " siteByUrl: (ending) => 'app://url/?url=' + encodeURIComponent('" + reads.url() +
                                "read' + ending)}";
    // The frames go first: had one of them reached the program, its read would be made long before the
    // other loads have ended.
    OnePageSite site("<!doctype html><body><script>" + everyPlainLoad + R"(
        const urls = )" + targets + R"(;
        for (const name of ["existing", "escapedHost", "userName", "siteByUrl"]) frame(urls[name](".html"));
        tryEveryWay(urls).then((seen) => parent.postMessage(seen, "*"), (e) => parent.postMessage(String(e), "*"));</script>)");

    // The first window starts the compilation; the second is made while it is under way.
    g_application_activate(G_APPLICATION(application()));
    ContentView& view = openWindow();
    const auto foreign = runJson(view.page(), R"(
        const heard = new Promise((resolve) => addEventListener("message", (event) => resolve(event.data)));
        document.body.append(Object.assign(document.createElement("iframe"), {src: )" + nlohmann::json(site.url()).dump() + R"(}));
        return await heard;)");
    ASSERT_TRUE(foreign.is_object()) << foreign;
    EXPECT_EQ(foreign.size(), 28u);
    for (const auto& [load, outcome] : foreign.items()) {
        EXPECT_EQ(outcome, "error") << load;
    }
    EXPECT_TRUE(reads.asked().empty());

    const auto own = runJson(view.page(), everyPlainLoad + R"(
        return await tryEveryWay()" + targets + R"();)");
    for (const std::string way : {"script", "stylesheet", "image", "fetch"}) {
        EXPECT_EQ(own["existing " + way], "load") << way;
        // A "url" answer names no content type, which an image needs.
        EXPECT_EQ(own["fileByUrl " + way], way == "image" ? "error" : "load") << way;
    }
    for (const std::string way : {"script", "stylesheet", "image"}) {
        EXPECT_EQ(own["missing " + way], "error") << way;
    }
    EXPECT_EQ(reads.asked(), (std::set<std::string>{"/read.js", "/read.css", "/read.svg"}));
}

// Without the rules that stop foreign frames' loads (here the folder that keeps them cannot be made), no
// window shows the app's page: a notice says so, and nothing can be asked of the program. (Each test
// runs in a process of its own, so the rules are compiled here for the first time.)
TEST_F(PageGuardTest, WithoutTheRulesOnForeignLoadsNoWindowShowsTheApp) {
    fs::create_directories(root() / "cache" / "tavelmoor");
    writeFile(root() / "cache" / "tavelmoor" / "content-rules", "a file where the folder would be");
    ContentView& view = openWindow();
    EXPECT_NE(uriOf(view.page()), ContentView::startUrl());
    EXPECT_EQ(run(view.page(), R"(return [document.body.innerText.includes("cannot show its page"), typeof window.webkit?.messageHandlers];)"),
              R"([true,"undefined"])");
}

// A page of the app inside a frame of another origin is that page's tool (it could lay the app's
// controls under its own and lead clicks into them): it has no message handler, and nothing it asks
// for happens. A page of the app inside the app's own frame is answered as the app's page is.
TEST_F(PageGuardTest, AnAppFrameBelowAFrameOfAnotherOriginReachesNoMessage) {
    OnePageSite site(R"(<!doctype html><body><iframe src="app://tavelmoor/index.html"></iframe>)");
    ContentView& view = openWindow();
    const auto asked = runJson(view.page(), R"(
        const foreign = Object.assign(document.createElement("iframe"), {src: )" + nlohmann::json(site.url()).dump() + R"(});
        const own = Object.assign(document.createElement("iframe"), {src: "app://tavelmoor/index.html"});
        document.body.append(foreign, own);
        // The app's page below each: reachable from here, being of this page's origin.
        const appPageIn = (outer) => {
            try {
                const inner = outer.contentWindow.frames[0];
                return inner.location.href === "app://tavelmoor/index.html" && inner.document.readyState === "complete" ? inner : null;
            } catch (e) { return null; }
        };
        const loaded = (frame) => new Promise((resolve) => frame.addEventListener("load", resolve, {once: true}));
        await loaded(own);
        own.contentDocument.body.append(Object.assign(own.contentDocument.createElement("iframe"), {src: "app://tavelmoor/index.html"}));
        while (!appPageIn(foreign) || !appPageIn(own)) await new Promise((resolve) => setTimeout(resolve, 10));
        const ask = async (win, value) => {
            try { await win.webkit.messageHandlers.SetPref.postMessage({key: "asked", value}); return "answered"; }
            catch (e) { return e.name; }
        };
        return {belowForeign: [typeof appPageIn(foreign).webkit?.messageHandlers, await ask(appPageIn(foreign), "by the foreign page")],
                belowOwn: [typeof appPageIn(own).webkit?.messageHandlers, await ask(appPageIn(own), "by the app")],
                kept: await post("GetPref", {key: "asked"})};)");
    EXPECT_EQ(asked, nlohmann::json::parse(R"({"belowForeign": ["undefined", "TypeError"], "belowOwn": ["object", "answered"],
        "kept": "by the app"})"));
}

// Bodies made in another frame of the app's page (another realm, with constructors of its own) are made
// into bytes like the page's own; a body that the guard did not make into bytes itself (sent through
// another frame's XMLHttpRequest) is refused unread, and a request of a blank frame whose scripts are off
// (no guard, and no file of the app as its document) is stopped by the view. Nothing ends the program.
TEST_F(PageGuardTest, BodiesOfAnotherFrameAreMadeIntoBytesOrRefusedUnread) {
    ContentView& view = openWindow();
    const auto statuses = runJson(view.page(), R"(
        const frameOf = async (sandbox) => {
            const frame = document.createElement("iframe");
            if (sandbox !== undefined) frame.sandbox = sandbox;
            const loaded = new Promise((resolve) => { frame.onload = resolve; });
            document.body.append(frame);
            await loaded;
            return frame.contentWindow;
        };
        const other = await frameOf();
        const bare = await frameOf("allow-same-origin");
        const formOf = (win) => { const data = new win.FormData(); data.append("note", "kept");
            data.append("scan", new win.Blob(["scan bytes"], {type: "text/plain"}), "scan.txt"); return data; };
        // Watched from here: a frame whose scripts are off runs no event handler.
        const viaXhr = async (url, body, Request = XMLHttpRequest, send = Request.prototype.send) => {
            const request = new Request();
            request.open("POST", url);
            send.call(request, body);
            while (request.readyState !== 4) await new Promise((resolve) => setTimeout(resolve, 5));
            return request.status;
        };
        const viaFetch = async (url, body, fetching = fetch) => {
            try { return (await fetching(url, {method: "POST", body})).status; } catch (e) { return e.name; }
        };
        return {
            xhrForm: await viaXhr("app://temp-file/xhr-form.bin", formOf(other)),
            fetchForm: await viaFetch("app://temp-file/fetch-form.bin", formOf(other)),
            xhrBlob: await viaXhr("app://temp-file/xhr-blob.bin", new other.Blob(["frame blob"])),
            fetchFile: await viaFetch("app://temp-file/fetch-file.bin", new other.File(["frame file"], "f.txt")),
            otherSend: await viaXhr("app://temp-file/other-send.bin", formOf(other), XMLHttpRequest, other.XMLHttpRequest.prototype.send),
            bareXhr: await viaXhr("app://temp-file/bare-xhr.bin", formOf(bare), bare.XMLHttpRequest),
            bareFetch: await viaFetch("app://temp-file/bare-fetch.bin", formOf(bare), bare.fetch),
            answered: await post("GetPref", {key: "never set"}),
        };)");
    EXPECT_EQ(statuses, nlohmann::json::parse(R"({"xhrForm": 200, "fetchForm": 200, "xhrBlob": 200, "fetchFile": 200,
        "otherSend": 415, "bareXhr": 0, "bareFetch": "TypeError", "answered": null})"));
    EXPECT_EQ(filesWritten(), (std::set<std::string>{"xhr-form.bin", "fetch-form.bin", "xhr-blob.bin", "fetch-file.bin"}));
    EXPECT_EQ(readFile(tempFolder() + "/xhr-blob.bin"), "frame blob");
    EXPECT_EQ(readFile(tempFolder() + "/fetch-file.bin"), "frame file");
    for (const std::string name : {"xhr-form.bin", "fetch-form.bin"}) {
        EXPECT_NE(readFile(tempFolder() + "/" + name).find("Content-Disposition: form-data; name=\"scan\"; filename=\"scan.txt\"\r\n"
                                                           "Content-Type: text/plain\r\n\r\nscan bytes\r\n"),
                  std::string::npos)
            << name;
    }
}

// A page that replaces the built-ins the guard uses (call, apply, Reflect.apply, string, collection,
// blob and form methods, JSON) sees none of the guard's marks and none of its kept functions, and its
// uploads and messages still work whole.
TEST_F(PageGuardTest, APageThatReplacesBuiltInsLearnsNoMarkAndStillUploadsWhole) {
    ContentView& view = openWindow();
    const auto seen = runJson(view.page(), R"(
        const seen = [];
        const note = (value) => { if (typeof value === "string" || typeof value === "function") seen.push(String(value).slice(0, 200)); };
        const apply = Reflect.apply;
        let noting = false;
        const spy = (owner, name) => {
            const kept = owner[name];
            owner[name] = function (...args) {
                if (noting) return apply(kept, this, args);
                noting = true;
                try { note(this); for (let i = 0; i < args.length; ++i) note(args[i]); } finally { noting = false; }
                const result = apply(kept, this, args);
                noting = true;
                try { note(result); } finally { noting = false; }
                return result;
            };
        };
        for (const [owner, names] of [[Function.prototype, ["call", "apply", "bind"]], [Reflect, ["apply", "construct"]],
                                      [String.prototype, ["slice", "indexOf", "replace", "toUpperCase", "toLowerCase", "concat"]],
                                      [Array.prototype, ["push", "map", "join"]], [Map.prototype, ["get", "set"]],
                                      [WeakMap.prototype, ["get", "set"]], [Set.prototype, ["add", "has"]],
                                      [Blob.prototype, ["arrayBuffer"]], [FormData.prototype, ["entries"]],
                                      [JSON, ["stringify"]], [Object, ["keys", "defineProperty"]], [Promise.prototype, ["then"]]])
            for (const name of names) spy(owner, name);
        const form = new FormData();
        form.append("scan", new File(["scan bytes"], "scan.txt", {type: "text/plain"}));
        const fetched = (await fetch("app://temp-file/fetched.bin", {method: "POST", body: form})).status;
        const sent = await new Promise((resolve) => {
            const request = new XMLHttpRequest();
            request.open("POST", "app://temp-file/sent.bin");
            request.onloadend = () => resolve(request.status);
            request.send(new Blob(["blob bytes"]));
        });
        await post("SetPref", {key: "kept", value: "yes"});
        return {fetched, sent, kept: await post("GetPref", {key: "kept"}),
                marks: seen.filter((text) => text.includes("tavelmoor-body")),
                native: seen.filter((text) => text.includes("[native code]") && /fetch|send|open|postMessage/.test(text))};)");
    EXPECT_EQ(seen, nlohmann::json::parse(R"({"fetched": 200, "sent": 200, "kept": "yes", "marks": [], "native": []})"));
    EXPECT_NE(readFile(tempFolder() + "/fetched.bin").find("filename=\"scan.txt\"\r\nContent-Type: text/plain\r\n\r\nscan bytes\r\n"),
              std::string::npos);
    EXPECT_EQ(readFile(tempFolder() + "/sent.bin"), "blob bytes");
}

// Requests of the page's fetch and XMLHttpRequest to one address keep the order the page made them
// in, whatever their bodies: a later write wins over an earlier, larger one, and a read right after an
// upload sees the upload. An upload whose body never ends holds only its own address.
TEST_F(PageGuardTest, RequestsToOneAddressKeepThePagesOrder) {
    ContentView& view = openWindow();
    fs::create_directories(websiteData());
    const auto results = runJson(view.page(), R"(
        const xhr = (method, url, body) => new Promise((resolve) => {
            const request = new XMLHttpRequest();
            request.open(method, url);
            request.onloadend = () => resolve(request.responseText);
            request.send(body);
        });
        const fetched = (url, init) => fetch(url, init).then((response) => response.text());
        const big = new Blob(["b".repeat(1 << 20)]);
        const file = (name) => "app://website-data/" + name;
        const results = {};
        // Each pair is made without waiting between its two requests.
        const writes = {
            fetchBlobThenXhrText: [() => fetched(file("w1"), {method: "POST", body: big}), () => xhr("POST", file("w1"), "later")],
            xhrBlobThenXhrText: [() => xhr("POST", file("w2"), big), () => xhr("POST", file("w2"), "later")],
            fetchBlobThenFetchBuffer: [() => fetched(file("w3"), {method: "POST", body: big}),
                                       () => fetched(file("w3"), {method: "POST", body: new TextEncoder().encode("later").buffer})],
        };
        let written = 0;
        for (const [name, [first, second]] of Object.entries(writes)) {
            await Promise.all([first(), second()]);
            results[name] = (await fetched(file("w" + ++written))).length;
        }
        const reads = {
            fetchUploadThenXhrGet: [(url) => fetched(url, {method: "POST", body: new Blob(["new"])}), (url) => xhr("GET", url)],
            xhrUploadThenXhrGet: [(url) => xhr("POST", url, new Blob(["new"])), (url) => xhr("GET", url)],
            xhrUploadThenFetchGet: [(url) => xhr("POST", url, new Blob(["new"])), (url) => fetched(url)],
            fetchFormThenFetchGet: [(url) => { const form = new FormData(); form.append("a", "new"); return fetched(url, {method: "POST", body: form}); },
                                    (url) => fetched(url).then((text) => text.includes("new") ? "new" : text)],
        };
        for (const [name, [upload, read]] of Object.entries(reads)) {
            const url = file("r-" + name);
            await fetched(url, {method: "POST", body: "old"});
            const [, text] = await Promise.all([upload(url), read(url)]);
            results[name] = text;
        }
        // A body that never ends: later requests to other addresses are answered.
        const endless = new ReadableStream({pull: () => new Promise(() => {})});
        fetch(file("endless"), {method: "POST", body: endless, duplex: "half"}).catch(() => {});
        results.othersAnswered = [(await fetch("app://tavelmoor/index.html")).status, await xhr("GET", file("w1")).then((text) => text)];
        return results;)");
    EXPECT_EQ(results, nlohmann::json::parse(R"({"fetchBlobThenXhrText": 5, "xhrBlobThenXhrText": 5, "fetchBlobThenFetchBuffer": 5,
        "fetchUploadThenXhrGet": "new", "xhrUploadThenXhrGet": "new", "xhrUploadThenFetchGet": "new", "fetchFormThenFetchGet": "new",
        "othersAnswered": [200, "later"]})"));
}

// A later write wins over an earlier, larger one to the same file however the later URL spells that
// file: with a query, a doubled slash, escapes in the path or the host, a step that an escaped slash
// takes back. The guard keeps them in the order of the file that the program touches.
TEST_F(PageGuardTest, ALaterWriteWinsWhateverSpellingItGivesTheFile) {
    ContentView& view = openWindow();
    const std::vector<std::string> spellings = {"app://website-data/d0/q.txt?v=2", "app://website-data/d1//q.txt",
                                                "app://website-data/d2/%71.txt", "app://website-data/d3/a%2F..%2Fq.txt",
                                                "app://website%2Ddata/d4/q.txt", "app://temp-file/d5/q%2Etxt"};
    for (std::size_t index = 0; index < spellings.size(); ++index) {
        fs::create_directories(fs::path(index == 5 ? tempFolder() : websiteData()) / ("d" + std::to_string(index)));
    }
    const auto statuses = runJson(view.page(), "const spellings = " + nlohmann::json(spellings).dump() + R"(;
        const big = new Blob(["b".repeat(1 << 20)]);
        const statuses = [];
        for (const [index, spelling] of spellings.entries()) {
            const host = spelling.startsWith("app://temp-file") ? "temp-file" : "website-data";
            const sent = await Promise.all([
                fetch(`app://${host}/d${index}/q.txt`, {method: "POST", body: big}).then((answer) => answer.status),
                new Promise((resolve) => {
                    const request = new XMLHttpRequest();
                    request.open("POST", spelling);
                    request.onloadend = () => resolve(request.status);
                    request.send("small");
                }),
                fetch(spelling, {method: "POST", body: "later"}).then((answer) => answer.status)]);
            statuses.push(sent);
        }
        return statuses;)");
    for (std::size_t index = 0; index < spellings.size(); ++index) {
        EXPECT_EQ(statuses[index], nlohmann::json::parse("[200, 200, 200]")) << spellings[index];
        const std::string file = (index == 5 ? tempFolder() : websiteData()) + "/d" + std::to_string(index) + "/q.txt";
        const std::string kept = readFile(file);
        EXPECT_EQ(kept.size() > 100 ? "the earlier upload" : kept, "later") << spellings[index];
    }
}

// A multipart body with its boundary, which each sender draws at random, written as "BOUNDARY".
std::string withoutBoundary(const std::string& bytes) {
    if (bytes.rfind("--", 0) != 0) {
        return bytes;
    }
    const std::string boundary = bytes.substr(0, bytes.find("\r\n"));
    std::string plain = bytes;
    for (auto at = plain.find(boundary); at != std::string::npos; at = plain.find(boundary, at + 10)) {
        plain.replace(at, boundary.size(), "--BOUNDARY");
    }
    return plain;
}

// The engine is the reference: the same calls, made in the app's page to an ordinary server on
// 127.0.0.1 and to the app's data host, settle the same way (status, error, events) and bring the same
// bytes (for the app, the file's). Calls that name no URL are compared with the engine's own fetch, that
// of a frame where the guard never ran.
TEST_F(PageGuardTest, CallsToTheAppSettleAndSendAsTheEnginesOwn) {
    RecordingSite site;
    ContentView& view = openWindow();
    fs::create_directories(websiteData());
    const auto results = runJson(view.page(), "const site = " + nlohmann::json(site.url()).dump() + R"(;
        const bare = await new Promise((resolve) => {
            const frame = Object.assign(document.createElement("iframe"), {sandbox: "allow-same-origin"});
            frame.onload = () => resolve(frame.contentWindow);
            document.body.append(frame);
        });
        const outcome = async (call) => {
            let promise;
            try { promise = call(); } catch (e) { return {threw: e.name}; }
            try { return {status: (await promise).status}; } catch (e) { return {rejected: e.name}; }
        };
        const form = () => {
            const data = new FormData();
            data.append("note", "kept\nline");
            data.append("scan", new File(["scan bytes"], "scan \"1\".txt", {type: "text/plain"}));
            data.append("raw", new Blob(["raw"]));
            return data;
        };
        // The events of an upload by XMLHttpRequest, those of `upload` as well where they are watched
        // (the engine fires none of them for a custom scheme's upload that goes through).
        const xhr = (url, body, {abortFirst = false, abortAfter = false, upload = false} = {}) => new Promise((resolve) => {
            const request = new XMLHttpRequest();
            const events = [];
            for (const type of ["loadstart", "load", "error", "abort", "loadend"]) {
                request.addEventListener(type, () => events.push(type));
                if (upload) request.upload.addEventListener(type, () => events.push("upload." + type));
            }
            request.addEventListener("loadend", () => resolve({events, status: request.status}));
            request.open("POST", url);
            if (abortFirst) request.abort();
            request.send(body);
            if (abortAfter) request.abort();
        });
        const endless = () => new ReadableStream({pull: () => new Promise(() => {})});
        const cases = {
            requestWithForm: (url) => outcome(() => fetch(new Request(url, {method: "POST", body: form()}))),
            clonedRequestWithForm: (url) => outcome(() => fetch(new Request(url, {method: "POST", body: form()}).clone())),
            inheritedOptions: (url) => outcome(() => fetch(url, Object.create({method: "POST", body: form()}))),
            // Each member read once, in the engine's order.
            optionsRead: async (url) => {
                const read = [];
                const init = new Proxy({method: "POST", body: "read once", headers: {"X-Note": "1"}},
                                       {get: (target, name) => { read.push(String(name)); return target[name]; }});
                return {...await outcome(() => fetch(url, init)), read};
            },
            throwingMethodGetter: (url) => outcome(() => fetch(url, {body: "x", get method() { throw new RangeError("no method"); }})),
            throwingMethodText: (url) => outcome(() => fetch(url, {method: {toString() { throw new RangeError("no method"); }}, body: "x"})),
            symbolUrl: (url, engine) => outcome(() => engine.fetch(Symbol())),
            throwingUrlText: (url, engine) => outcome(() => engine.fetch({toString() { throw new RangeError("no URL"); }})),
            abortedBeforeTheCall: (url) => {
                const controller = new AbortController();
                controller.abort();
                return outcome(() => fetch(url, {method: "POST", body: "x", signal: controller.signal}));
            },
            requestAbortedWithAReason: (url) => {
                const controller = new AbortController();
                controller.abort(new RangeError("why"));
                return outcome(() => fetch(new Request(url, {method: "POST", body: "x", signal: controller.signal})));
            },
            // Behind an upload whose body never ends (the engine refuses such a body to a server at once,
            // so there the request is behind nothing: it is aborted in the task that made it, or a busy
            // machine could let the server answer it first).
            abortedBehindAStalledUpload: async (url) => {
                const stalled = new AbortController();
                const first = outcome(() => fetch(url, {method: "POST", body: endless(), duplex: "half", signal: stalled.signal}));
                const controller = new AbortController();
                const aborted = outcome(() => fetch(url, {method: "POST", body: "aborted", signal: controller.signal}));
                controller.abort();
                const result = {aborted: await aborted};
                stalled.abort();
                await first;
                result.after = await outcome(() => fetch(url, {method: "POST", body: "after"}));
                return result;
            },
            xhrHtmlDocument: (url) => xhr(url, new DOMParser().parseFromString(
                "<!doctype html><title>T</title><p class=a>\u00e9 &amp; <b>x</b><!-- c --><br>", "text/html")),
            xhrXmlDocument: (url) => xhr(url, new DOMParser().parseFromString(
                "<?xml version='1.0' encoding='UTF-8'?><a x='1'><b>\u00e9</b><!--c--><c/></a>", "application/xml")),
            xhrOpenedAbortedSent: (url) => xhr(url, "sent after all", {abortFirst: true}),
            xhrAbortedWhileHeld: (url) => xhr(url, new Blob(["b".repeat(8 << 20)]), {abortAfter: true, upload: true}),
        };
        const results = {http: {}, app: {}};
        for (const [name, call] of Object.entries(cases)) {
            results.http[name] = await call(site + name, bare);
            results.app[name] = await call("app://website-data/" + name, window);
        }
        return results;)");
    ASSERT_TRUE(results.contains("http")) << results;
    for (const auto& [name, engines] : results["http"].items()) {
        EXPECT_EQ(results["app"][name], engines) << name;
    }
    // What the engine does, so that a server that failed every call would not pass.
    EXPECT_EQ(results["http"]["requestWithForm"], nlohmann::json::parse(R"({"status": 200})"));
    EXPECT_EQ(results["http"]["optionsRead"]["status"], 200);
    EXPECT_EQ(results["http"]["xhrOpenedAbortedSent"], nlohmann::json::parse(R"({"events": ["loadstart", "load", "loadend"], "status": 200})"));

    for (const std::string name : {"requestWithForm", "clonedRequestWithForm", "inheritedOptions", "optionsRead",
                                   "abortedBehindAStalledUpload", "xhrHtmlDocument", "xhrXmlDocument", "xhrOpenedAbortedSent"}) {
        const RecordingSite::Received* received = site.received("/" + name);
        ASSERT_NE(received, nullptr) << name;
        EXPECT_EQ(withoutBoundary(readFile(websiteData() + "/" + name)), withoutBoundary(received->bytes)) << name;
    }
    for (const std::string name : {"throwingMethodGetter", "throwingMethodText", "abortedBeforeTheCall",
                                   "requestAbortedWithAReason", "xhrAbortedWhileHeld"}) {
        EXPECT_EQ(site.received("/" + name), nullptr) << name;
        EXPECT_FALSE(fs::exists(websiteData() + "/" + name)) << name;
    }
}

// An upload that the guard still holds (its body being read, or waiting for its turn) and that the page
// aborts ends as the engine's own would, with its abort and loadend events; nothing of it is written.
TEST_F(PageGuardTest, AnUploadAbortedWhileHeldEndsWithItsEvents) {
    ContentView& view = openWindow();
    fs::create_directories(websiteData());
    const auto events = runJson(view.page(), R"(
        const aborted = (url, body) => new Promise((resolve) => {
            const request = new XMLHttpRequest();
            const seen = [];
            request.open("POST", url);
            request.onabort = () => seen.push("abort");
            request.onloadend = () => { seen.push("loadend"); resolve(seen); };
            request.send(body);
            request.abort();
        });
        const endless = new ReadableStream({pull: () => new Promise(() => {})});
        fetch("app://website-data/held.bin", {method: "POST", body: endless, duplex: "half"}).catch(() => {});
        return {reading: await aborted("app://website-data/big.bin", new Blob(["b".repeat(8 << 20)])),
                waiting: await aborted("app://website-data/held.bin", "behind the endless one")};)");
    EXPECT_EQ(events, nlohmann::json::parse(R"({"reading": ["abort", "loadend"], "waiting": ["abort", "loadend"]})"));
    EXPECT_FALSE(fs::exists(websiteData() + "/big.bin"));
}

// Holds the file worker from now until it is let go (at the latest when it goes): file work handed over
// meanwhile waits, so an upload's body stays in the program, part read or read whole, but not written.
class FileWorkerHold {
public:
    FileWorkerHold() {
        fileWorker::run<int>(
            {},
            [held = held_] {
                held->wait();
                return 0;
            },
            [](int) {}, [] {});
    }
    ~FileWorkerHold() { letGo(); }
    FileWorkerHold(const FileWorkerHold&) = delete;
    FileWorkerHold& operator=(const FileWorkerHold&) = delete;
    void letGo() {
        if (!let_) {
            let_ = true;
            release_.set_value();
        }
    }

private:
    std::promise<void> release_;
    std::shared_ptr<std::shared_future<void>> held_ = std::make_shared<std::shared_future<void>>(release_.get_future().share());
    bool let_ = false;
};

// An upload that the page aborts once the engine has handed it to the program is not written: neither
// one whose body is still coming in nor one whose body has all come but waits to be written; an older
// file of that name stays as it was. An upload the page lets finish is written whole, and aborting it
// afterwards changes nothing.
TEST_F(PageGuardTest, AnUploadThePageAbortsIsNotWritten) {
    ContentView& view = openWindow();
    fs::create_directories(websiteData());
    for (const std::string way : {"fetch", "xhr"}) {
        SCOPED_TRACE(way);
        for (const std::string name : {"coming", "come"}) {
            writeFile(websiteData() + "/" + name + "-" + way + ".bin", "older");
        }
        const std::string setUp = "const way = '" + way + R"(';
            const file = (name) => `app://website-data/${name}-${way}.bin`;
            const send = (name, body) => {
                if (way === "fetch") {
                    const controller = new AbortController();
                    const answer = fetch(file(name), {method: "POST", body, signal: controller.signal});
                    return {abort: () => controller.abort(), settled: answer.then((response) => response.status, (error) => error.name)};
                }
                const request = new XMLHttpRequest();
                const settled = new Promise((resolve) => { request.onloadend = () => resolve(request.status); });
                request.open("POST", file(name));
                request.send(body);
                return {abort: () => request.abort(), settled};
            };
            const sizeOf = async (name) => { const response = await fetch(file(name));
                                             return response.ok ? (await response.arrayBuffer()).byteLength : response.status; };)";
        {
            FileWorkerHold hold;
            EXPECT_EQ(run(view.page(), setUp + R"(
                globalThis.uploads = {come: send("come", new Uint8Array(1 << 20).fill(98)),
                                      coming: send("coming", new Uint8Array(32 << 20).fill(97))};
                return null;)"),
                      "null");
            // The larger body fills what may wait for the held worker, and its reading stops there.
            ASSERT_TRUE(waitUntil([] { return uploadsBeingRead(); }));
            EXPECT_EQ(runJson(view.page(), setUp + R"(
                uploads.come.abort();
                uploads.coming.abort();
                return [await uploads.come.settled, await uploads.coming.settled];)"),
                      way == "fetch" ? nlohmann::json({"AbortError", "AbortError"}) : nlohmann::json({0, 0}));
        }
        // Reads of a file come after its earlier writes: these see what the uploads left.
        EXPECT_EQ(runJson(view.page(), setUp + R"(
            const finished = send("finished", new Uint8Array(3 << 20));
            const status = await finished.settled;
            finished.abort();
            return {status, finished: await sizeOf("finished"), come: await sizeOf("come"), coming: await sizeOf("coming")};)"),
                  (nlohmann::json{{"status", 200}, {"finished", 3 << 20}, {"come", 5}, {"coming", 5}}));
        EXPECT_FALSE(uploadsBeingRead());
    }
    EXPECT_EQ(filesWritten(), (std::set<std::string>{"come-fetch.bin", "coming-fetch.bin", "finished-fetch.bin",
                                                     "come-xhr.bin", "coming-xhr.bin", "finished-xhr.bin"}));
}

// An empty body, sent any way to either host, writes an empty file in place of the old one; a POST
// with no body at all still fails and keeps the old file.
TEST_F(PageGuardTest, AnEmptyBodyWritesAnEmptyFile) {
    ContentView& view = openWindow();
    fs::create_directories(websiteData());
    const auto statuses = runJson(view.page(), uploadWays + R"(
        const empties = {text: () => "", blob: () => new Blob([]), file: () => new File([], "empty.txt"),
                         buffer: () => new ArrayBuffer(0), view: () => new Uint8Array(0), form: () => new URLSearchParams()};
        const statuses = {};
        for (const [way, send] of [["fetch", viaFetch], ["xhr", viaXhr]])
            for (const host of ["temp-file", "website-data"])
                for (const [kind, make] of Object.entries(empties)) {
                    const url = `app://${host}/${way}-${kind}.txt`;
                    await viaFetch(url, "old");
                    statuses[`${way}-${host}-${kind}`] = await send(url, make());
                }
        await viaFetch("app://website-data/none.txt", "old");
        statuses.none = [await viaFetch("app://website-data/none.txt"), await viaXhr("app://website-data/none.txt")];
        return statuses;)");
    for (const auto& [name, status] : statuses.items()) {
        if (name != "none") {
            EXPECT_EQ(status, 200) << name;
        }
    }
    EXPECT_EQ(statuses["none"], nlohmann::json::parse("[400, 400]"));
    for (const std::string way : {"fetch", "xhr"}) {
        for (const auto& folder : {tempFolder(), websiteData()}) {
            for (const std::string kind : {"text", "blob", "file", "buffer", "view", "form"}) {
                const std::string path = folder + "/" + way + "-" + kind + ".txt";
                EXPECT_TRUE(fs::exists(path)) << path;
                EXPECT_EQ(readFile(path), "") << path;
            }
        }
    }
    EXPECT_EQ(readFile(websiteData() + "/none.txt"), "old");
}

// The body check stays with the page however long it runs: after the engine has collected and remade
// the handler objects, a typed array is still refused in the page, before the message leaves it.
TEST_F(PageGuardTest, TheBodyCheckHoldsAfterThePageChurnsThroughMillionsOfObjects) {
    ContentView& view = openWindow();
    EXPECT_EQ(run(view.page(), R"(
        let kept = null;
        for (let round = 0; round < 40; ++round) {
            for (let i = 0; i < 100000; ++i) kept = {i, text: "x" + i};
            await new Promise((resolve) => setTimeout(resolve, 0));
        }
        let refusal = "not yet";
        post("GetPref", {key: new Uint8Array(1 << 20)}).catch((e) => { refusal = e.message; });
        // A refusal in the page settles within these turns of the microtask queue; an answer from the
        // program could not.
        for (let i = 0; i < 4; ++i) await Promise.resolve();
        return [refusal, await post("GetPref", {key: "never set"})];)"),
              R"(["The message body holds binary data (a typed array, a buffer or a data view), which messages do not take: send it as a text or an array.",null])");
}

// The web view's processes of this test program: those named as WebKit names its page process, below
// this process.
std::vector<pid_t> webProcessesOfThisProgram() {
    std::map<pid_t, pid_t> parents;
    std::vector<pid_t> named;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[pid] = parent;
        if (line.substr(open + 1, close - open - 1) == "WebKitWebProces") {
            named.push_back(pid);
        }
    }
    std::vector<pid_t> ours;
    for (const pid_t pid : named) {
        for (pid_t up = parents[pid]; up > 1; up = parents[up]) {
            if (up == getpid()) {
                ours.push_back(pid);
                break;
            }
        }
    }
    return ours;
}

// When the page's process ends (killed here as the kernel's out-of-memory killer would), the window
// loads the app's page again, and the page is answered as before.
TEST_F(PageGuardTest, AWindowWhosePageProcessIsKilledLoadsTheAppsPageAgain) {
    ContentView& view = openWindow();
    ASSERT_EQ(run(view.page(), R"(return await post("SetPref", {key: "doctor", value: "kept"});)"), "null");
    const auto processes = webProcessesOfThisProgram();
    ASSERT_FALSE(processes.empty());
    LoadCounter loads(view.page());
    for (const pid_t pid : processes) {
        kill(pid, SIGKILL);
    }
    EXPECT_TRUE(loads.waitForLoad());
    EXPECT_EQ(uriOf(view.page()), "app://tavelmoor");
    EXPECT_EQ(run(view.page(), R"(return [document.title.length > 0, await post("GetPref", {key: "doctor"})];)"),
              R"([true,"kept"])");
}

} // namespace
} // namespace tavelmoor::testing
