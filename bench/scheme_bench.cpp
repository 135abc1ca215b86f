// The in-process cost of answering one "app" request: a data file and a web application file, each
// read from disk anew, as the view asks for them, through the one entry that the window uses.

#include "platform/BundleResources.h"
#include "scheme/SchemeEntry.h"
#include "storage/Paths.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace tavelmoor;

// A folder of its own for the run, removed at exit; never destroyed before that.
const std::filesystem::path& scratch() {
    static const auto* folder = [] {
        auto* path = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                               ("tavelmoor-scheme-bench-" + std::to_string(getpid())));
        std::filesystem::create_directories(*path / "data");
        std::filesystem::create_directories(*path / "web-app");
        setenv("XDG_DATA_HOME", (*path / "data").c_str(), 1);
        bundle::setWebAppFolderForTesting((*path / "web-app").string());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch(), ignored);
        });
        return path;
    }();
    return *folder;
}

void write(const std::filesystem::path& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'x');
}

void run(benchmark::State& state, const SchemeRequest& request) {
    std::size_t bytes = 0;
    const auto cancellation = std::make_shared<Cancellation>();
    for (auto _ : state) {
        std::optional<SchemeAnswer> answer;
        answerPageRequest(PageRequest{request, true, std::string(pageOrigin), true}, cancellation,
                          [&answer](SchemeAnswer given) { answer = std::move(given); });
        // A small read is answered within the call; anything else in a later turn of the loop.
        while (!answer) {
            g_main_context_iteration(nullptr, TRUE);
        }
        bytes += answer->body ? answer->body->size() : 0;
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void websiteDataGet4KB(benchmark::State& state) {
    scratch();
    std::filesystem::create_directories(Paths::websiteData());
    write(std::filesystem::path(Paths::websiteData()) / "prescription.json", 4096);
    run(state, SchemeRequest{"app://website-data/prescription.json", "GET", std::nullopt});
}
BENCHMARK(websiteDataGet4KB);

void assetGet(benchmark::State& state) {
    write(scratch() / "web-app" / "main.js", 32 * 1024);
    run(state, SchemeRequest{"app://tavelmoor/main.js", "GET", std::nullopt});
}
BENCHMARK(assetGet);

void startPageGet(benchmark::State& state) {
    write(scratch() / "web-app" / "index.html", 2048);
    run(state, SchemeRequest{"app://tavelmoor", "GET", std::nullopt});
}
BENCHMARK(startPageGet);

} // namespace

BENCHMARK_MAIN();
