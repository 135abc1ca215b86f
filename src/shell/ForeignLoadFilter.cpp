#include "shell/ForeignLoadFilter.h"

#include "platform/CallbackBox.h"
#include "platform/Folders.h"
#include "platform/GRef.h"
#include "platform/PrivateFolder.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace tavelmoor::foreignLoadFilter {

namespace {

constexpr const char* filterName = "foreign-loads";

// Every load of the scheme is stopped; then the stop is lifted for the app's own files, which any frame
// may load, and for every load that a frame of the app's own files makes. The scheme is stopped as a
// whole, not host by host: the scheme server decodes the host's escapes and drops a user name, so
// "app://%77ebsite-data/" and "app://x@website-data/" reach the data folder past a rule that names
// "website-data". The app's start page is "app://tavelmoor", with no path at all: hence the "$" form
// beside "[/?#]", which also keeps "app://tavelmoor.elsewhere" and "app://tavelmoor@url" out. The view
// matches these without regard to letter case; the scheme server answers only the host "tavelmoor" as
// spelled here with the app's files. The rule language has no "|": one rule or pattern per alternative.
constexpr const char* rules = R"json([
    {"trigger": {"url-filter": "^app:"}, "action": {"type": "block"}},
    {"trigger": {"url-filter": "^app://tavelmoor[/?#]"}, "action": {"type": "ignore-previous-rules"}},
    {"trigger": {"url-filter": "^app://tavelmoor$"}, "action": {"type": "ignore-previous-rules"}},
    {"trigger": {"url-filter": ".*", "if-frame-url": ["^app://tavelmoor[/?#]", "^app://tavelmoor$"]},
     "action": {"type": "ignore-previous-rules"}}
])json";

using FilterRef = GRef<WebKitUserContentFilter, webkit_user_content_filter_ref, webkit_user_content_filter_unref>;

enum class Stage { notStarted, compiling, compiled, failed };

// The one compilation of the process. Never destroyed: a window still waiting when the process ends
// is not called back after the toolkit has shut down.
struct Compilation {
    Stage stage = Stage::notStarted;
    GObjectRef<WebKitUserContentFilterStore> store;
    FilterRef filter;
    std::vector<Ready> waiting;
};

Compilation& compilation() {
    static auto* const held = new Compilation();
    return *held;
}

void finish(WebKitUserContentFilter* filter) {
    Compilation& state = compilation();
    state.filter = FilterRef::retain(filter);
    state.stage = filter != nullptr ? Stage::compiled : Stage::failed;
    // Taken first: a window that a waiting one makes in its call is answered at once, not added here.
    const auto waiting = std::move(state.waiting);
    for (const Ready& ready : waiting) {
        guardedCallback("A window waiting for the foreign-load rules", [&] { ready(state.filter.get()); });
    }
}

// Where the compiled list is kept: a folder of its own in the user's cache, private to the user like
// the program's other folders.
std::string storeFolder() {
    const std::string folder = folders::userCacheHome() + "/tavelmoor/content-rules";
    folders::createDirectories(folder);
    folders::tidyOnFileWorker(folder, {.makePrivate = true});
    return folder;
}

void compile() {
    Compilation& state = compilation();
    state.stage = Stage::compiling;
    try {
        state.store = GObjectRef<WebKitUserContentFilterStore>::adopt(
            webkit_user_content_filter_store_new(storeFolder().c_str()));
    } catch (const std::exception& failure) {
        g_warning("The rules that keep other sites from the data folder cannot be kept (%s): no window shows the app.",
                  failure.what());
        finish(nullptr);
        return;
    }
    const auto source = GBytesRef::adopt(g_bytes_new_static(rules, std::char_traits<char>::length(rules)));
    GuardedAsyncReady done(
        "The compilation of the foreign-load rules",
        [](GObject* store, GAsyncResult* result) {
            GError* error = nullptr;
            const auto filter = FilterRef::adopt(
                webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error));
            const GErrorPtr failed(error);
            if (!filter) {
                g_warning("The rules that keep other sites from the data folder did not compile (%s): no window shows the app.",
                          failed ? failed->message : "no reason given");
            }
            finish(filter.get());
        },
        [] { finish(nullptr); });
    webkit_user_content_filter_store_save(state.store.get(), filterName, source.get(), nullptr, done.callback(),
                                          done.release());
}

} // namespace

void startCompiling() {
    if (compilation().stage == Stage::notStarted) {
        compile();
    }
}

void whenCompiled(Ready ready) {
    startCompiling();
    Compilation& state = compilation();
    if (state.stage == Stage::compiling) {
        state.waiting.push_back(std::move(ready));
        return;
    }
    ready(state.filter.get());
}

} // namespace tavelmoor::foreignLoadFilter
