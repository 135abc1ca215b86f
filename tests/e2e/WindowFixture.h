#pragma once

// Drives the real program in a virtual X server: the application with its windows, each showing the
// sample web application, and script run in their pages. Each test has its own data, configuration,
// cache and temporary folders; CTest also runs each in a process of its own, as a start of the program.

#include "LoopbackServer.h"
#include "TestEnvironment.h"

#include "shell/ContentView.h"
#include "platform/GRef.h"
#include "shell/TavelmoorApp.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavelmoor::testing {

using namespace std::chrono_literals;

// Runs the main loop until `done` holds; false when `timeout` passed first.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A ticking source, so that a blocking iteration wakes up to look at the clock.
    const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = done();
    while (!met && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        met = done();
    }
    g_source_remove(tick);
    return met;
}

// Counts the finished loads of a page from now on.
class LoadCounter {
public:
    explicit LoadCounter(WebKitWebView* page) : page_(GObjectRef<WebKitWebView>::retain(page)) {
        handler_ = g_signal_connect(page, "load-changed", G_CALLBACK(changed), this);
    }
    ~LoadCounter() { g_signal_handler_disconnect(page_.get(), handler_); }
    LoadCounter(const LoadCounter&) = delete;
    LoadCounter& operator=(const LoadCounter&) = delete;

    int finished() const { return finished_; }
    // Waits for the next load to finish.
    bool waitForLoad() {
        const int before = finished_;
        return waitUntil([&] { return finished_ > before; });
    }

private:
    static void changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) {
            ++static_cast<LoadCounter*>(data)->finished_;
        }
    }
    GObjectRef<WebKitWebView> page_;
    gulong handler_ = 0;
    int finished_ = 0;
};

// An "http" site on 127.0.0.1 serving one small page at every path: the foreign page of the tests.
class ForeignSite {
public:
    ForeignSite() : server_(GObjectRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr))) {
        soup_server_add_handler(server_.get(), nullptr, serve, nullptr, nullptr);
        url_ = listenOnLoopback(server_.get());
    }

    // "http://127.0.0.1:<port>/"
    const std::string& url() const { return url_; }

private:
    static void serve(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
        static const char page[] = "<!doctype html><title>Elsewhere</title><p id=\"foreign\">A page elsewhere</p>";
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, page, sizeof page - 1);
    }
    GObjectRef<SoupServer> server_;
    std::string url_;
};

class WindowTest : public TestEnvironment {
protected:
    void SetUp() override {
        TestEnvironment::SetUp();
        std::filesystem::create_directories(root() / "cache");
        setenv("XDG_CACHE_HOME", (root() / "cache").c_str(), 1);
        static const bool displayOpened = gtk_init_check();
        ASSERT_TRUE(displayOpened) << "No display: run the end-to-end tests through scripts/with-display.sh.";
        ASSERT_NE(application(), nullptr);
    }

    void TearDown() override {
        if (application() != nullptr) {
            for (GtkWindow* window : windows()) {
                gtk_window_destroy(window);
            }
            EXPECT_TRUE(waitUntil([&] { return windows().empty(); }));
        }
        TestEnvironment::TearDown();
    }

    // The application, registered once for the process as a start of the program registers it.
    static GtkApplication* application() {
        static TavelmoorApp* app = [] {
            auto* made = new TavelmoorApp();
            GError* error = nullptr;
            g_application_register(G_APPLICATION(made->application()), nullptr, &error);
            const GErrorPtr failed(error);
            EXPECT_FALSE(failed) << failed->message;
            return failed ? nullptr : made;
        }();
        return app != nullptr ? app->application() : nullptr;
    }

    std::vector<GtkWindow*> windows() const {
        std::vector<GtkWindow*> found;
        for (GList* item = gtk_application_get_windows(application()); item != nullptr; item = item->next) {
            found.push_back(GTK_WINDOW(item->data));
        }
        return found;
    }

    // Activates the application, as a start of the program does, and waits until the new window is on
    // screen and its start page has loaded.
    ContentView& openWindow() {
        const auto before = windows();
        g_application_activate(G_APPLICATION(application()));
        GtkWindow* opened = newWindowSince(before);
        EXPECT_NE(opened, nullptr) << "the activation opened no window";
        ContentView* view = opened != nullptr ? TavelmoorApp::contentViewOf(opened) : nullptr;
        if (view == nullptr) {
            throw std::runtime_error("no window was opened");
        }
        waitForStartPage(*view);
        return *view;
    }

    // A window that is not among `before`, or null.
    GtkWindow* newWindowSince(const std::vector<GtkWindow*>& before) const {
        for (GtkWindow* window : windows()) {
            if (std::find(before.begin(), before.end(), window) == before.end()) {
                return window;
            }
        }
        return nullptr;
    }

public:
    // Waits until the page is the app's start page and on screen.
    static void waitForStartPage(ContentView& view) {
        LoadCounter loads(view.page());
        EXPECT_TRUE(loads.waitForLoad()) << "the start page did not load";
        EXPECT_TRUE(waitUntil([&] { return gtk_widget_get_mapped(view.widget()); }));
    }

    // Runs `body` as the body of an async function in the page's own world and gives its awaited result
    // as JSON ("undefined" for none), or "error: " and the message of what it threw. `post(name, body)`
    // posts a message; `settle(promise)` gives {value} or {error} with the rejection's message.
    static std::string run(WebKitWebView* page, const std::string& body, const char* world = nullptr,
                           std::chrono::milliseconds timeout = 30s) {
        const std::string script =
            "const post = (name, body) => window.webkit.messageHandlers[name].postMessage(body);\n"
            "const settle = async (promise) => { try { return { value: await promise }; }"
            " catch (e) { return { error: String(e && e.message !== undefined ? e.message : e) }; } };\n" +
            body;
        struct Outcome {
            bool done = false;
            std::string text;
        };
        // Shared with the callback, which may come after a wait that gave up: it then fills an outcome
        // that no one reads, never a value that has gone.
        const auto outcome = std::make_shared<Outcome>();
        webkit_web_view_call_async_javascript_function(
            page, script.c_str(), -1, nullptr, world, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                const std::unique_ptr<std::shared_ptr<Outcome>> box(static_cast<std::shared_ptr<Outcome>*>(data));
                Outcome& out = **box;
                GError* error = nullptr;
                const auto value = GObjectRef<JSCValue>::adopt(
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
                const GErrorPtr failed(error);
                if (failed) {
                    out.text = std::string("error: ") + failed->message;
                } else if (jsc_value_is_undefined(value.get())) {
                    out.text = "undefined";
                } else {
                    const GCharPtr json{jsc_value_to_json(value.get(), 0)};
                    out.text = json ? json.get() : "unserializable";
                }
                out.done = true;
            },
            new std::shared_ptr<Outcome>(outcome));
        EXPECT_TRUE(waitUntil([&] { return outcome->done; }, timeout)) << "the script did not finish: " << body;
        return outcome->text;
    }

    // run(), with the result as JSON, so that objects compare whatever the order of their keys (the
    // view does not keep it on the way out of the page).
    static nlohmann::json runJson(WebKitWebView* page, const std::string& body) {
        const std::string text = run(page, body);
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << text;
        return parsed;
    }

    // Loads `url` in the page, as a navigation would, and waits until it has finished.
    static void load(WebKitWebView* page, const std::string& url) {
        LoadCounter loads(page);
        webkit_web_view_load_uri(page, url.c_str());
        EXPECT_TRUE(loads.waitForLoad()) << url;
    }

    // The status of the response of the page's main resource.
    static unsigned mainStatus(WebKitWebView* page) {
        WebKitWebResource* resource = webkit_web_view_get_main_resource(page);
        WebKitURIResponse* response = resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
        return response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
    }

    static std::string uriOf(WebKitWebView* page) {
        const char* uri = webkit_web_view_get_uri(page);
        return uri != nullptr ? uri : "";
    }

protected:
    std::string websiteData() const { return (root() / "data" / "tavelmoor" / "website-data").string(); }
};

} // namespace tavelmoor::testing
