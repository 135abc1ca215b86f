// The real window's costs, in its real page: a script message round trip through the bridge against a
// bare handler in the same page, a "website-data" read through the scheme server against a bare scheme
// answer, and the same two and a new window's start against a bare WebKitGTK host (a web context of
// its own without the page guard: the floor that the program stands on); message round trips while a
// slow http read or a large file read is in progress against the same round trips with nothing else
// going on, the same and the growth of the program's peak memory while the page reads a 1 GB data file
// (a few minutes: the view delivers about 28 MB/s) and while another window uploads 200 MB, and the
// time from a new window to its start page loaded. Needs a display: run it as
//   scripts/with-display.sh build/bench/window_bench
// (`--benchmark_filter=BareHost` runs the comparisons with the bare host alone). The same two operations
// are also timed with one side alone in its process, so that neither side's processes disturb the
// other's: `--benchmark_filter=OursAlone` in one run and `--bare-host-alone
// --benchmark_filter=BareAlone` in another (no window of the program is made then); bench/alone-pairs.sh
// runs such pairs and gives the ratios. With `--bare-app-page` the bare host shows the app's own page.

#include "../tests/SlowHttpServer.h"
#include "platform/Failure.h"
#include "platform/FileContents.h"
#include "platform/MainQueue.h"
#include "scheme/AssetFiles.h"
#include "shell/ContentView.h"
#include "platform/GRef.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace tavelmoor;
using Clock = std::chrono::steady_clock;

// Round trips timed together in the page: one sample of the benchmark.
constexpr int batch = 100;
// The file read through both schemes in the app's page.
const std::string fileBody(1024, 'x');
// The data file read by the app's page and by the bare host's page.
const std::string smallDataFile = "bench-4k.txt";
const std::string smallDataBody(4096, 's');
// The large file read through the "url" host while messages go on.
constexpr std::size_t largeFileSize = std::size_t{128} << 20;

std::filesystem::path& scratchRoot() {
    static std::filesystem::path root;
    return root;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + timeout;
    while (!done() && Clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
    }
    return done();
}

// Folders of its own, so the benchmark never touches the user's files.
void useScratchFolders() {
    const auto root = std::filesystem::temp_directory_path() / ("tavelmoor-window-bench-" + std::to_string(getpid()));
    scratchRoot() = root;
    for (const char* folder : {"data", "config", "cache", "tmp"}) {
        std::filesystem::create_directories(root / folder);
    }
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    std::filesystem::create_directories(root / "data" / "tavelmoor" / "website-data");
    std::ofstream(root / "data" / "tavelmoor" / "website-data" / "bench.txt", std::ios::binary) << fileBody;
    std::ofstream(root / "data" / "tavelmoor" / "website-data" / smallDataFile, std::ios::binary) << smallDataBody;
    std::ofstream(root / "data" / "tavelmoor" / "website-data" / "large.bin", std::ios::binary)
        << std::string(largeFileSize, 'L');
}

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// A bare scheme's answer: `body` (which outlives the request) with status 200 and `fields`, its
// content type also set as the view's own, as the scheme server sets it.
void answerWith(WebKitURISchemeRequest* request, const std::string& body, const HeaderFields& fields) {
    const auto stream = GObjectRef<GInputStream>::adopt(
        g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr));
    const auto response = GObjectRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : fields) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
            webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The baseline of a scheme request in the app's page: a fixed answer of the same size and header fields.
void bareAnswer(WebKitURISchemeRequest* request, gpointer) {
    answerWith(request, fileBody,
               {{"Content-Type", "text/plain"},
                {"Content-Length", std::to_string(fileBody.size())},
                {"Access-Control-Allow-Origin", "app://tavelmoor"}});
}

// The baseline of a message: a handler that replies with the body at once.
gboolean bareEcho(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    webkit_script_message_reply_return_value(reply, value);
    return TRUE;
}

// The same, replying in a later turn of the main loop, as the program's asynchronous handlers do.
gboolean bareEchoLater(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    using ReplyRef = GRef<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;
    mainQueue::postAhead([value = GObjectRef<JSCValue>::retain(value), reply = ReplyRef::retain(reply)] {
        webkit_script_message_reply_return_value(reply.get(), value.get());
    });
    return TRUE;
}

void addBareEcho(WebKitUserContentManager* manager) {
    g_signal_connect(manager, "script-message-with-reply-received::BareEcho", G_CALLBACK(bareEcho), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "BareEcho", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::BareEchoLater", G_CALLBACK(bareEchoLater), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "BareEchoLater", nullptr);
}

bool waitForPageLoad(WebKitWebView* page) {
    return waitUntil([&] {
        return !webkit_web_view_is_loading(page) && webkit_web_view_get_estimated_load_progress(page) >= 1.0;
    });
}

// A top-level window on screen whose whole content is `content`, while it lives.
class ShownWindow {
public:
    explicit ShownWindow(GtkWidget* content) : window_(gtk_window_new()) {
        gtk_window_set_child(GTK_WINDOW(window_), content);
        gtk_window_present(GTK_WINDOW(window_));
    }
    ~ShownWindow() { gtk_window_destroy(GTK_WINDOW(window_)); }
    ShownWindow(const ShownWindow&) = delete;
    ShownWindow& operator=(const ShownWindow&) = delete;

private:
    GtkWidget* window_;
};

// One window showing the app, kept open for the benchmarks that run in its page.
class Window {
public:
    Window() : view_(ContentView::create()), shown_(view_->widget()) {}

    ContentView& view() const { return *view_; }

    bool waitForLoad() const { return waitForPageLoad(view_->page()); }

private:
    std::shared_ptr<ContentView> view_;
    ShownWindow shown_;
};

Window& sharedWindow() {
    static Window* window = [] {
        auto* made = new Window();
        // The in-page baseline: a handler of the same page, behind the same page guard.
        addBareEcho(webkit_web_view_get_user_content_manager(made->view().page()));
        if (!made->waitForLoad()) {
            std::fprintf(stderr, "window_bench: the start page did not load\n");
            std::exit(1);
        }
        return made;
    }();
    return *window;
}

// Runs `script` (the body of an async function) in `page` and gives what it returned; none when it failed.
GObjectRef<JSCValue> runScript(WebKitWebView* page, const std::string& script) {
    GObjectRef<JSCValue> returned;
    bool done = false;
    struct Outcome {
        GObjectRef<JSCValue>* returned;
        bool* done;
    } outcome{&returned, &done};
    webkit_web_view_call_async_javascript_function(
        page, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const auto& out = *static_cast<Outcome*>(data);
            GError* error = nullptr;
            *out.returned = GObjectRef<JSCValue>::adopt(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
            if (error != nullptr) {
                std::fprintf(stderr, "window_bench: %s\n", error->message);
                g_error_free(error);
            }
            *out.done = true;
        },
        &outcome);
    waitUntil([&] { return done; }, std::chrono::seconds(600));
    return returned;
}

// Runs `loop` (the body of an async function that returns the milliseconds it took) and gives its
// result; -1 when it failed.
double runTimed(WebKitWebView* page, const std::string& loop) {
    const auto value = runScript(page, loop);
    return value && jsc_value_is_number(value.get()) ? jsc_value_to_double(value.get()) : -1;
}

std::string timedLoop(const std::string& oneRoundTrip) {
    return "const start = performance.now();\nfor (let i = 0; i < " + std::to_string(batch) + "; ++i) {\n" + oneRoundTrip +
           "\n}\nreturn performance.now() - start;";
}

// Times `ours` and `bare` (each does `count` operations and gives the milliseconds they took, or -1
// when it failed) in pairs, ours first in one pair and bare first in the next, so that both see the
// same load on the machine. The benchmark's time is one operation of ours; "ours_us" and "bare_us"
// ("_ms" in milliseconds) are one of each, and "ratio" ours over bare.
void comparePairs(benchmark::State& state, int count, const std::function<double()>& ours,
                  const std::function<double()>& bare, benchmark::TimeUnit unit = benchmark::kMicrosecond) {
    double oursTotal = 0;
    double bareTotal = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double oursMs = 0;
        double bareMs = 0;
        if (oursFirst) {
            oursMs = ours();
            bareMs = bare();
        } else {
            bareMs = bare();
            oursMs = ours();
        }
        oursFirst = !oursFirst;
        if (oursMs < 0 || bareMs < 0) {
            state.SkipWithError("a timed run failed");
            return;
        }
        oursTotal += oursMs;
        bareTotal += bareMs;
        state.SetIterationTime(oursMs / 1000.0 / count);
    }
    if (bareTotal > 0) {
        const bool inMs = unit == benchmark::kMillisecond;
        const double perOne = (inMs ? 1.0 : 1000.0) / count / static_cast<double>(state.iterations());
        state.counters[inMs ? "ours_ms" : "ours_us"] = oursTotal * perOne;
        state.counters[inMs ? "bare_ms" : "bare_us"] = bareTotal * perOne;
        state.counters["ratio"] = oursTotal / bareTotal;
    }
}

// Batches of `ours` in the program's page and of `bare` in `barePage`, in turns.
void compareBatches(benchmark::State& state, const std::string& ours, WebKitWebView* barePage, const std::string& bare) {
    WebKitWebView* page = sharedWindow().view().page();
    const std::string oursLoop = timedLoop(ours);
    const std::string bareLoop = timedLoop(bare);
    comparePairs(state, batch, [&] { return runTimed(page, oursLoop); }, [&] { return runTimed(barePage, bareLoop); });
}

// Times batches of `ours` and of `bare` in turn, in the same page.
void compareInPage(benchmark::State& state, const std::string& ours, const std::string& bare) {
    compareBatches(state, ours, sharedWindow().view().page(), bare);
}

// The header fields of the answer to a GET of `url` from `page` that the page can see, as they came.
HeaderFields fieldsSeenBy(WebKitWebView* page, const std::string& url) {
    const auto value = runScript(page, "const answer = await fetch('" + url + "'); await answer.arrayBuffer();\n"
                                       "return [...answer.headers].map(([name, value]) => name + '\\n' + value).join('\\n');");
    HeaderFields fields;
    if (!value || !jsc_value_is_string(value.get())) {
        return fields;
    }
    const GCharPtr text{jsc_value_to_string(value.get())};
    std::istringstream lines(text.get());
    std::string name;
    std::string field;
    while (std::getline(lines, name) && std::getline(lines, field)) {
        fields.emplace_back(name, field);
    }
    return fields;
}

constexpr const char* barePageUrl = "bare://page/";

// Whether the bare host's page is the app's own (its files, placed beside this program): the page's
// own weight then stands on both sides, and only the program's costs remain between them. The app's
// messages get no answer there, which its page shows in its status line.
bool& bareAppPage() {
    static bool appPage = false;
    return appPage;
}

// The app's own file for a path of the bare page ("" is its start page), found as the app's host finds
// it and read once: an answer's bytes must outlive its request. None when the app has no such file.
struct AppFile {
    std::string bytes;
    std::string type;
};
const AppFile* appFile(const std::string& path) {
    static std::map<std::string, std::optional<AppFile>> files;
    const auto [place, isNew] = files.try_emplace(path);
    if (isNew) {
        try {
            if (const auto asset = resolveAssetFile("/" + path)) {
                place->second = AppFile{readFileContents(asset->filePath), asset->mimeType.value_or("text/plain")};
            }
        } catch (const Failure&) {
        }
    }
    return place->second ? &*place->second : nullptr;
}
const std::string bareDataUrl = "bare://data/" + smallDataFile;

// A bare WebKitGTK host, the floor under the program: a web context of its own with no web-process
// extensions (so no page guard), its own scheme "bare" that answers a tiny page at "bare://page/" and
// the data file, across origins as the app's data host, at "bare://data/", and views whose handler
// "BareEcho" replies at once.
class BareHost {
public:
    // `dataFields`: the header fields of the data file's answer.
    explicit BareHost(HeaderFields dataFields)
        : context_(GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new())), dataFields_(std::move(dataFields)) {
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
        webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
        webkit_web_context_register_uri_scheme(context_.get(), "bare", answer, this, nullptr);
    }
    BareHost(const BareHost&) = delete;
    BareHost& operator=(const BareHost&) = delete;

    // A new view with a user-content manager of its own; the load of its page has started.
    GObjectRef<WebKitWebView> makeView() {
        const auto manager = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        addBareEcho(manager.get());
        auto page = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager", manager.get(), nullptr))));
        webkit_web_view_load_uri(page.get(), barePageUrl);
        return page;
    }

private:
    static void answer(WebKitURISchemeRequest* request, gpointer data) {
        static const std::string page = "<!DOCTYPE html><title>bare</title>";
        const std::string uri = webkit_uri_scheme_request_get_uri(request);
        const AppFile* file =
            bareAppPage() && uri.starts_with(barePageUrl) ? appFile(uri.substr(std::string_view(barePageUrl).size())) : nullptr;
        if (file != nullptr) {
            answerWith(request, file->bytes, {{"Content-Type", file->type}, {"Content-Length", std::to_string(file->bytes.size())}});
        } else if (uri == barePageUrl) {
            answerWith(request, page, {{"Content-Type", "text/html"}, {"Content-Length", std::to_string(page.size())}});
        } else if (uri == bareDataUrl) {
            answerWith(request, smallDataBody, static_cast<BareHost*>(data)->dataFields_);
        } else {
            GError* missing = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No such bare page.");
            webkit_uri_scheme_request_finish_error(request, missing);
            g_error_free(missing);
        }
    }

    GObjectRef<WebKitWebContext> context_;
    HeaderFields dataFields_;
};

// A view of the bare host on screen.
class BareWindow {
public:
    explicit BareWindow(BareHost& host) : page_(host.makeView()), shown_(GTK_WIDGET(page_.get())) {}

    WebKitWebView* page() const { return page_.get(); }

private:
    GObjectRef<WebKitWebView> page_;
    ShownWindow shown_;
};

// Whether this run times the bare host alone: no window of the program stays open.
bool& bareHostAlone() {
    static bool alone = false;
    return alone;
}

// The header fields of the app's own answer to the data file: from the shared window, or when the bare
// host runs alone, from a window made for the question and closed after it.
HeaderFields appDataFields() {
    const std::string url = "app://website-data/" + smallDataFile;
    if (!bareHostAlone()) {
        return fieldsSeenBy(sharedWindow().view().page(), url);
    }
    const Window asked;
    return asked.waitForLoad() ? fieldsSeenBy(asked.view().page(), url) : HeaderFields{};
}

BareHost& bareHost() {
    static BareHost* host = [] {
        // The fields of the app's own answer to the same read, so that both answers carry the same;
        // the page cannot see the origin field, which each answer must carry for its own page.
        HeaderFields fields;
        for (auto& field : appDataFields()) {
            if (g_ascii_strncasecmp(field.first.c_str(), "access-control-", 15) != 0) {
                fields.push_back(std::move(field));
            }
        }
        if (fields.empty()) {
            std::fprintf(stderr, "window_bench: the app's page could not read %s\n", smallDataFile.c_str());
            std::exit(1);
        }
        fields.emplace_back("Access-Control-Allow-Origin", "bare://page");
        return new BareHost(std::move(fields));
    }();
    return *host;
}

// The bare host's view kept open for the benchmarks that run in its page.
BareWindow& sharedBareWindow() {
    static BareWindow* window = [] {
        auto* made = new BareWindow(bareHost());
        if (!waitForPageLoad(made->page())) {
            std::fprintf(stderr, "window_bench: the bare host's page did not load\n");
            std::exit(1);
        }
        return made;
    }();
    return *window;
}

// Batches of `ours` in the program's page and of `bare` in the bare host's page, in turns.
void compareWithBareHost(benchmark::State& state, const std::string& ours, const std::string& bare) {
    compareBatches(state, ours, sharedBareWindow().page(), bare);
}

const std::string termsMessage =
    R"(if (await window.webkit.messageHandlers.GetTermsUrlType.postMessage({}) !== "default") throw new Error("reply");)";
const std::string bareMessage =
    R"(if (await window.webkit.messageHandlers.BareEcho.postMessage({}) === undefined) throw new Error("reply");)";

// "GetTermsUrlType" through the bridge (an asynchronous handler) against a bare handler that replies at once.
void messageRoundTrip(benchmark::State& state) {
    compareInPage(state, termsMessage, bareMessage);
}

// A "website-data" read of 1 KiB through the scheme server against a bare answer of the same bytes.
void websiteDataGet(benchmark::State& state) {
    compareInPage(state,
                  R"(if ((await (await fetch("app://website-data/bench.txt")).text()).length !== 1024) throw new Error("body");)",
                  R"(if ((await (await fetch("bare://data/bench.txt")).text()).length !== 1024) throw new Error("body");)");
}

// The bridge's round trip from the app's page against a bare host's handler that replies at once.
void messageRoundTripAgainstBareHost(benchmark::State& state) {
    compareWithBareHost(state, termsMessage, bareMessage);
}

// A read of the 4 KiB data file, the same size in both pages.
std::string readOfSmallData(const std::string& url) {
    return "if ((await (await fetch('" + url + "')).text()).length !== " + std::to_string(smallDataBody.size()) +
           ") throw new Error('body');";
}
const std::string ourDataRead = readOfSmallData("app://website-data/" + smallDataFile);
const std::string bareDataRead = readOfSmallData(bareDataUrl);

// A "website-data" read of 4 KiB from the app's page against a bare host's page reading 4 KiB of its
// own scheme, across origins, with the same header fields.
void dataFileGetAgainstBareHost(benchmark::State& state) {
    compareWithBareHost(state, ourDataRead, bareDataRead);
}

// Batches of `one` in `page` alone; the benchmark's time is one of it.
void timeAlone(benchmark::State& state, WebKitWebView* page, const std::string& one) {
    const std::string loop = timedLoop(one);
    for (auto _ : state) {
        const double ms = runTimed(page, loop);
        if (ms < 0) {
            state.SkipWithError("a timed run failed");
            return;
        }
        state.SetIterationTime(ms / 1000.0 / batch);
    }
}

// What a reply in a later turn of the main loop costs by itself: the bare host's handler that replies
// then against the one that replies at once, in the bare host's page. The program's asynchronous
// handlers reply in a later turn.
void laterTurnOfBareHost(benchmark::State& state) {
    WebKitWebView* page = sharedBareWindow().page();
    const std::string later = timedLoop(
        R"(if (await window.webkit.messageHandlers.BareEchoLater.postMessage({}) === undefined) throw new Error("reply");)");
    const std::string atOnce = timedLoop(bareMessage);
    comparePairs(state, batch, [&] { return runTimed(page, later); }, [&] { return runTimed(page, atOnce); });
}

// The two operations above with one side alone in the process (see the top of this file).
void messageRoundTripOursAlone(benchmark::State& state) {
    timeAlone(state, sharedWindow().view().page(), termsMessage);
}
void messageRoundTripBareAlone(benchmark::State& state) {
    timeAlone(state, sharedBareWindow().page(), bareMessage);
}
void dataFileGetOursAlone(benchmark::State& state) {
    timeAlone(state, sharedWindow().view().page(), ourDataRead);
}
void dataFileGetBareAlone(benchmark::State& state) {
    timeAlone(state, sharedBareWindow().page(), bareDataRead);
}

// Message round trips while `load` (script that starts reading in the background until window.stopLoad)
// runs, against the same round trips with nothing else going on, in turns. The benchmark's time is one
// round trip under load; "idle_us" is one with nothing else going on, and "ratio" the first over the
// second.
void messagesUnderLoad(benchmark::State& state, const std::string& load) {
    WebKitWebView* page = sharedWindow().view().page();
    const std::string messages = timedLoop(termsMessage);
    const std::string start = "window.stopLoad = false; window.reads = 0; window.loading = (async () => {\n"
                              "  while (!window.stopLoad) {\n" + load + "\n    ++window.reads;\n  }\n})(); return 0;";
    double loadedTotal = 0;
    double idleTotal = 0;
    for (auto _ : state) {
        const double idleMs = runTimed(page, messages);
        runTimed(page, start);
        const double loadedMs = runTimed(page, messages);
        // The load was still going on when the round trips ended.
        const double readsDuring = runTimed(page, "window.stopLoad = true; return window.reads;");
        runTimed(page, "await window.loading; return 0;");
        if (idleMs < 0 || loadedMs < 0 || readsDuring < 0) {
            state.SkipWithError("the script in the page failed");
            return;
        }
        idleTotal += idleMs;
        loadedTotal += loadedMs;
        state.SetIterationTime(loadedMs / 1000.0 / batch);
    }
    if (idleTotal > 0) {
        state.counters["idle_us"] = idleTotal * 1000.0 / batch / static_cast<double>(state.iterations());
        state.counters["ratio"] = loadedTotal / idleTotal;
    }
}

// A server that sends its body one byte every 100 ms: each read takes half a second.
void messagesDuringSlowRead(benchmark::State& state) {
    static tavelmoor::testing::SlowHttpServer server(
        {{"/slow", {tavelmoor::testing::SlowHttpServer::Pace::dripping, "slow!"}}});
    messagesUnderLoad(state, "    await (await fetch('app://url?url=' + encodeURIComponent('" + server.url("/slow") +
                                 "'))).arrayBuffer();");
}

// A file of 128 MB in the app's data folder, read through the "url" host again and again.
void messagesDuringLargeFileRead(benchmark::State& state) {
    const std::string file = (scratchRoot() / "data" / "tavelmoor" / "website-data" / "large.bin").string();
    messagesUnderLoad(state, "    await (await fetch('app://url?url=' + encodeURIComponent('file://" + file +
                                 "'))).arrayBuffer();");
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); none when it cannot be read.
std::optional<long> statusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return std::nullopt;
}

// The growth of this process's peak memory (the program's side of the view: the scheme server, the
// streams it hands over) from its start to its end. The kernel's high-water mark is reset where the
// system allows it; resident memory is also sampled every 10 ms, for where it does not.
class PeakGrowth {
public:
    PeakGrowth() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        markReset_ = static_cast<bool>(clear);
        baselineKb_ = statusKb("VmRSS").value_or(0);
        sampledKb_ = baselineKb_;
        sampler_ = std::thread([this] {
            while (!stop_) {
                const long rss = statusKb("VmRSS").value_or(0);
                long seen = sampledKb_.load();
                while (rss > seen && !sampledKb_.compare_exchange_weak(seen, rss)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~PeakGrowth() { end(); }
    PeakGrowth(const PeakGrowth&) = delete;
    PeakGrowth& operator=(const PeakGrowth&) = delete;

    // The growth in MB, and whether the kernel's own mark measured it.
    double endMb() {
        end();
        long peak = sampledKb_;
        if (markReset_) {
            peak = std::max(peak, statusKb("VmHWM").value_or(0));
        }
        return static_cast<double>(peak - baselineKb_) / 1024.0;
    }
    bool byHighWaterMark() const { return markReset_; }

private:
    void end() {
        stop_ = true;
        if (sampler_.joinable()) {
            sampler_.join();
        }
    }
    bool markReset_ = false;
    long baselineKb_ = 0;
    std::atomic<long> sampledKb_{0};
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};

// The longest time between two turns of the program's main loop while it lives: whether the program
// itself held its loop, as opposed to the view's other processes being slow to pass messages on.
class LoopGaps {
public:
    LoopGaps() : source_(g_timeout_add(5, tick, this)) {}
    ~LoopGaps() { g_source_remove(source_); }
    LoopGaps(const LoopGaps&) = delete;
    LoopGaps& operator=(const LoopGaps&) = delete;

    double longestMs() const { return longestMs_; }

private:
    static gboolean tick(gpointer data) {
        auto& gaps = *static_cast<LoopGaps*>(data);
        const auto now = Clock::now();
        gaps.longestMs_ = std::max(gaps.longestMs_, std::chrono::duration<double, std::milli>(now - gaps.last_).count());
        gaps.last_ = now;
        return G_SOURCE_CONTINUE;
    }
    guint source_;
    Clock::time_point last_ = Clock::now();
    double longestMs_ = 0;
};

// The page reads a data file of 1 GB through "website-data" once, taking each piece as it comes and
// keeping none, while message round trips go on; against the same round trips with nothing else going
// on. The benchmark's time is one round trip during the read; "idle_us" is one with nothing else going
// on, "ratio" the first over the second, "longest_ms" the longest single round trip during the read,
// "loop_gap_ms" the longest the program's own main loop went without a turn, "peak_growth_MB" the
// growth of the program's peak memory during the read, "read_s" its duration.
void messagesDuringHugeDataFileRead(benchmark::State& state) {
    constexpr std::size_t hugeSize = std::size_t{1} << 30;
    WebKitWebView* page = sharedWindow().view().page();
    const auto huge = scratchRoot() / "data" / "tavelmoor" / "website-data" / "huge.bin";
    {
        std::ofstream out(huge, std::ios::binary);
        const std::string piece(std::size_t{1} << 20, 'H');
        for (std::size_t written = 0; written < hugeSize; written += piece.size()) {
            out << piece;
        }
    }
    const std::string messages =
        "const start = performance.now();\nfor (let i = 0; i < " + std::to_string(batch) + "; ++i) {\n"
        "  const one = performance.now();\n"
        "  " + termsMessage + "\n  window.longestMs = Math.max(window.longestMs, performance.now() - one);\n}\n"
        "return performance.now() - start;";
    const std::string startRead = R"(
        window.huge = {done: false, bytes: 0, failed: false};
        (async () => {
            try {
                const reader = (await fetch("app://website-data/huge.bin")).body.getReader();
                for (;;) {
                    const {done, value} = await reader.read();
                    if (done) break;
                    window.huge.bytes += value.length;
                }
            } catch (e) {
                window.huge.failed = true;
            }
            window.huge.done = true;
        })();
        return 0;)";
    for (auto _ : state) {
        runTimed(page, "window.longestMs = 0; return 0;");
        double idleMs = 0;
        for (int turn = 0; turn < 3; ++turn) {
            idleMs += runTimed(page, messages) / 3;
        }
        PeakGrowth growth;
        const LoopGaps gaps;
        const auto readStart = Clock::now();
        runTimed(page, startRead + "\nwindow.longestMs = 0;");
        double loadedMs = 0;
        int batches = 0;
        while (runTimed(page, "return window.huge.done ? 1 : 0;") == 0) {
            loadedMs += runTimed(page, messages);
            ++batches;
        }
        const double readSeconds = std::chrono::duration<double>(Clock::now() - readStart).count();
        const double peakGrowthMb = growth.endMb();
        const double bytes = runTimed(page, "return window.huge.failed ? -1 : window.huge.bytes;");
        if (bytes != static_cast<double>(hugeSize) || batches == 0) {
            state.SkipWithError("the page did not read the whole file");
            break;
        }
        loadedMs /= batches;
        state.SetIterationTime(loadedMs / 1000.0 / batch);
        state.counters["idle_us"] = idleMs * 1000.0 / batch;
        state.counters["ratio"] = loadedMs / idleMs;
        state.counters["longest_ms"] = runTimed(page, "return window.longestMs;");
        state.counters["loop_gap_ms"] = gaps.longestMs();
        state.counters["peak_growth_MB"] = peakGrowthMb;
        state.counters["peak_by_high_water_mark"] = growth.byHighWaterMark() ? 1 : 0;
        state.counters["read_s"] = readSeconds;
    }
    std::error_code ignored;
    std::filesystem::remove(huge, ignored);
}

// A second window uploads `uploadMb` MB to `target` while the first window times every message round
// trip. "max_rtt_ms" is the slowest round trip during the upload, "idle_rtt_ms" the mean one before it,
// and "growth_x" how much this process's peak memory grew during the upload, in sizes of the body.
void messagesDuringUpload(benchmark::State& state, const std::string& target) {
    const auto uploadMb = state.range(0);
    WebKitWebView* page = sharedWindow().view().page();
    static Window* uploader = [] {
        auto* made = new Window();
        made->waitForLoad();
        return made;
    }();
    const std::string timeEach = "window.stopLoad = false; window.slowest = 0; window.loading = (async () => {\n"
                                 "  while (!window.stopLoad) {\n"
                                 "    const start = performance.now();\n"
                                 "    if (await window.webkit.messageHandlers.GetTermsUrlType.postMessage({}) !== 'default') throw new Error('reply');\n"
                                 "    window.slowest = Math.max(window.slowest, performance.now() - start);\n"
                                 "  }\n})(); return 0;";
    const std::string upload = "const body = new Uint8Array(" + std::to_string(uploadMb) + " << 20); body.fill(7);\n"
                               "const start = performance.now();\n"
                               "const answer = await fetch('" + target + "', {method: 'POST', body});\n"
                               "if (answer.status !== 200) throw new Error('status ' + answer.status);\n"
                               "return performance.now() - start;";
    double slowest = 0;
    double idleTotal = 0;
    double growth = 0;
    for (auto _ : state) {
        const double idleMs = runTimed(page, timedLoop(termsMessage));
        PeakGrowth peak;
        runTimed(page, timeEach);
        const double uploadMs = runTimed(uploader->view().page(), upload);
        const double grownMb = peak.endMb();
        const double slowestNow = runTimed(page, "window.stopLoad = true; await window.loading; return window.slowest;");
        if (idleMs < 0 || uploadMs < 0 || slowestNow < 0) {
            state.SkipWithError("the script in the page failed");
            return;
        }
        state.SetIterationTime(uploadMs / 1000.0);
        idleTotal += idleMs / batch;
        slowest = std::max(slowest, slowestNow);
        growth = std::max(growth, grownMb / static_cast<double>(uploadMb));
    }
    state.counters["max_rtt_ms"] = slowest;
    state.counters["idle_rtt_ms"] = idleTotal / static_cast<double>(state.iterations());
    state.counters["growth_x"] = growth;
}

// An upload stored in the temporary folder, against the web view's own cost of sending it: the same
// upload to a bare handler that answers at once and never reads the body.
void messagesDuringLargeUpload(benchmark::State& state) {
    messagesDuringUpload(state, "app://temp-file/upload.bin");
}

void messagesDuringBareUpload(benchmark::State& state) {
    messagesDuringUpload(state, "bare://data/upload.bin");
}

// The milliseconds from making a window of the program (its page starts the first load) to its start
// page loaded; -1 when it did not load.
double ourWindowLoadedMs() {
    const auto start = Clock::now();
    const Window window;
    if (!window.waitForLoad()) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The same for a view of the bare host and its page.
double bareWindowLoadedMs() {
    const auto start = Clock::now();
    const BareWindow window(bareHost());
    if (!waitForPageLoad(window.page())) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// From making a window's view to the start page loaded.
void startPageLoaded(benchmark::State& state) {
    sharedWindow(); // the web processes are running: this measures a window, not the program's start
    for (auto _ : state) {
        const double ms = ourWindowLoadedMs();
        if (ms < 0) {
            state.SkipWithError("the start page did not load");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

// The same against a new view of the bare host loading its page, each with its host's processes running.
void startPageLoadedAgainstBareHost(benchmark::State& state) {
    sharedWindow();
    sharedBareWindow();
    comparePairs(state, 1, ourWindowLoadedMs, bareWindowLoadedMs, benchmark::kMillisecond);
}

BENCHMARK(messageRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5);
BENCHMARK(websiteDataGet)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5);
BENCHMARK(messageRoundTripAgainstBareHost)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5);
BENCHMARK(dataFileGetAgainstBareHost)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5);
BENCHMARK(laterTurnOfBareHost)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5);
BENCHMARK(messageRoundTripOursAlone)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5);
BENCHMARK(messageRoundTripBareAlone)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5);
BENCHMARK(dataFileGetOursAlone)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5);
BENCHMARK(dataFileGetBareAlone)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5);
BENCHMARK(messagesDuringSlowRead)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10)->Repetitions(3);
BENCHMARK(messagesDuringLargeFileRead)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10)->Repetitions(3);
BENCHMARK(messagesDuringHugeDataFileRead)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1)->Repetitions(1);
BENCHMARK(messagesDuringLargeUpload)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(messagesDuringBareUpload)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(startPageLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(startPageLoadedAgainstBareHost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    // The program's start, timed once: the toolkit, the web processes and the first window's page.
    const auto start = Clock::now();
    useScratchFolders();
    // The views paint with the CPU unless told otherwise. Without a GPU, Mesa's software GL compiles
    // shaders with LLVM on the timed cores while the timings run, and now and then crashes the web
    // process (in swrast_dri.so), which fails every later timing of the run. Both hosts paint alike.
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    if (!gtk_init_check()) {
        std::fprintf(stderr, "window_bench: no display; run it as scripts/with-display.sh %s\n", argv[0]);
        return 1;
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    webkit_web_context_register_uri_scheme(context, "bare", bareAnswer, nullptr, nullptr);
    // This program's own options, taken out before the benchmark library reads the rest.
    const auto takeOption = [&](std::string_view option) {
        const auto found = std::find_if(argv + 1, argv + argc, [&](const char* argument) { return option == argument; });
        if (found == argv + argc) {
            return false;
        }
        std::rotate(found, found + 1, argv + argc);
        --argc;
        return true;
    };
    bareAppPage() = takeOption("--bare-app-page");
    if (takeOption("--bare-host-alone")) {
        bareHostAlone() = true;
    } else {
        sharedWindow();
        std::printf("start of the program to the start page loaded: %.1f ms\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(scratchRoot(), ignored);
    return 0;
}
