// The in-process cost of one preference message: body in, reply out.

#include "bridge/Handlers.h"
#include "bridge/MessageJson.h"
#include "storage/Prefs.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace tavelmoor;

void useScratchConfig() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("tavelmoor-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        return path;
    }();
    (void)folder;
}

// From the page's JSON body to the reply's JSON text, as the window's edge does it: the read runs on
// the file worker, and the reply comes in a later turn of the main loop.
void getPrefMessage(benchmark::State& state) {
    useScratchConfig();
    Prefs::defaults().setObject("en-GB", "locale");
    const HandlerTable handlers = makeHandlers(std::make_shared<Context>());
    std::string replyJson;
    for (auto _ : state) {
        replyJson.clear();
        const MessageValue body = messageValueFromJson(R"({"key":"locale"})");
        handlers.post("GetPref", body, [&](const MessageReply& reply) { replyJson = messageValueToJson(*reply.value()); });
        while (replyJson.empty()) {
            g_main_context_iteration(nullptr, TRUE);
        }
        benchmark::DoNotOptimize(replyJson);
    }
}
BENCHMARK(getPrefMessage);

} // namespace

BENCHMARK_MAIN();
