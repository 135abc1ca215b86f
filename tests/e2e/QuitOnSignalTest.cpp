// The program that the desktop ends with a signal quits as when its last window closes: uploads that
// reached the file worker are written whole, and the process ends with status 0. What writes an earlier
// run's end cut short is gone once the folders are used again.

#include "LockHeldElsewhere.h"
#include "WindowFixture.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <set>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;

bool isUnfinishedWrite(const fs::path& path) {
    return path.filename().string().starts_with(".writing-");
}

// Sees the new files that atomic writes make in chosen folders, from its making on.
class WriteWatch {
public:
    explicit WriteWatch(const std::vector<fs::path>& folders) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        EXPECT_GE(fd_, 0);
        for (const fs::path& folder : folders) {
            const int watch = inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
            EXPECT_GE(watch, 0) << folder;
            folders_[watch] = folder;
        }
    }
    ~WriteWatch() { ::close(fd_); }
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // Waits until a write has begun in every folder watched; false at the deadline.
    bool waitForAWriteInEach(std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (written_.size() < folders_.size()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            alignas(inotify_event) char buffer[16 * 1024];
            const ssize_t length = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && isUnfinishedWrite(event->name)) {
                    written_.insert(event->wd);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return true;
    }

private:
    int fd_;
    std::map<int, fs::path> folders_;
    std::set<int> written_;
};

// The real program in a process of its own, with folders of the test's own.
class ProgramTest : public TestEnvironment {
protected:
    void SetUp() override {
        TestEnvironment::SetUp();
        fs::create_directories(root() / "cache");
        setenv("XDG_CACHE_HOME", (root() / "cache").c_str(), 1);
        // The real program, beside a web application of the test's own: it finds the one beside it.
        fs::create_directories(root() / "bin" / "web-app");
        std::error_code notLinked;
        fs::create_hard_link(TAVELMOOR_EXECUTABLE, program(), notLinked);
        if (notLinked) {
            fs::copy_file(TAVELMOOR_EXECUTABLE, program());
        }
        // And the page guard that its web view's processes load, found beside it the same way.
        const fs::path guard = fs::path(TAVELMOOR_EXECUTABLE).parent_path() / "web-process";
        fs::copy(guard, root() / "bin" / "web-process");
        for (const fs::path& folder : {dataFolder(), tempFolder()}) {
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms::owner_all);
        }
    }

    fs::path program() const { return root() / "bin" / "tavelmoor"; }
    fs::path dataFolder() const { return root() / "data" / "tavelmoor" / "website-data"; }
    fs::path tempFolder() const { return root() / "tmp" / ("tavelmoor-" + std::to_string(::getuid())); }

    // Starts the program; its page runs `script` as soon as it loads.
    GObjectRef<GSubprocess> start(const std::string& script) {
        writeFile(root() / "bin" / "web-app" / "index.html",
                  "<!doctype html><meta charset=\"utf-8\"><title>Uploads</title><script>" + script + "</script>");
        const std::string path = program().string();
        const char* argv[] = {path.c_str(), nullptr};
        GError* error = nullptr;
        auto started = GObjectRef<GSubprocess>::adopt(g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_NONE, &error));
        const GErrorPtr failed(error);
        EXPECT_FALSE(failed) << failed->message;
        return started;
    }

    // Waits for the program to end; false when it had not ended by the deadline (it is ended then).
    static bool waitForEnd(GSubprocess* program) {
        bool ended = false;
        g_subprocess_wait_async(
            program, nullptr, [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; }, &ended);
        if (waitUntil([&] { return ended; }, 60s)) {
            return true;
        }
        g_subprocess_force_exit(program);
        waitUntil([&] { return ended; });
        return false;
    }

    std::vector<fs::path> unfinishedWritesIn(const fs::path& folder) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (isUnfinishedWrite(entry.path())) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
};

class QuitOnSignalTest : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(QuitOnSignalTest, UploadsHandedOverAreWrittenWholeAndTheProgramEndsWithStatusZero) {
    // Left by an earlier run that ended in the midst of its writes, and a name of the page's own.
    fs::create_directories(dataFolder() / "notes");
    writeFile(dataFolder() / "notes" / ".writing-Stale1", "half of an earlier upload");
    writeFile(tempFolder() / ".writing-Stale2", "half of an earlier upload");
    writeFile(dataFolder() / "x.writing-1", "the page's own");

    // 16 MB each: still being written when the signal comes.
    constexpr std::size_t repeats = 1 << 20;
    const std::string chunk = "0123456789abcdef";
    WriteWatch watch({dataFolder(), tempFolder()});
    const auto program = start("const big = '" + chunk + "'.repeat(" + std::to_string(repeats) + ");\n"
                               "fetch('app://temp-file/scan.bin', {method: 'POST', body: big});\n"
                               "fetch('app://website-data/scan.bin', {method: 'POST', body: big});\n");
    ASSERT_TRUE(program);
    // Both uploads have reached the file worker once it has begun to write each.
    const bool handedOver = watch.waitForAWriteInEach(120s);
    EXPECT_TRUE(handedOver) << "the uploads did not reach the file worker";
    g_subprocess_send_signal(program.get(), GetParam());

    ASSERT_TRUE(waitForEnd(program.get())) << "the program did not end after the signal";
    if (g_subprocess_get_if_exited(program.get())) {
        EXPECT_EQ(g_subprocess_get_exit_status(program.get()), 0);
    } else {
        ADD_FAILURE() << "ended by signal " << g_subprocess_get_term_sig(program.get());
    }
    if (!handedOver) {
        return;
    }
    std::string expected;
    expected.reserve(chunk.size() * repeats);
    for (std::size_t i = 0; i < repeats; ++i) {
        expected += chunk;
    }
    for (const fs::path& upload : {tempFolder() / "scan.bin", dataFolder() / "scan.bin"}) {
        EXPECT_TRUE(readFile(upload) == expected) << upload << " is not whole";
    }
    EXPECT_EQ(unfinishedWritesIn(root() / "data"), std::vector<fs::path>{});
    EXPECT_EQ(unfinishedWritesIn(tempFolder()), std::vector<fs::path>{});
    EXPECT_EQ(readFile(dataFolder() / "x.writing-1"), "the page's own");
}

using QuitWhileLockedTest = ProgramTest;

// A second start stopped at a terminal holds the preferences lock: the writes that the page sent wait
// for it one after another, and an ending signal still ends the program within one bounded wait, not
// one for each write (40 of them would take two minutes).
TEST_F(QuitWhileLockedTest, WritesWaitingForALockHeldElsewhereDoNotHoldTheEnd) {
    fs::create_directories(root() / "config" / "tavelmoor");
    LockHeldElsewhere otherProcess(root() / "config" / "tavelmoor" / "preferences.json.lock");
    // The reply to the last message comes after the main loop has taken every message before it, and
    // the file written then tells the test so.
    const auto program = start(
        "const handlers = window.webkit.messageHandlers;\n"
        "for (let i = 0; i < 40; ++i) handlers.SetPref.postMessage({key: 'k' + i, value: 'v'}).catch(() => {});\n"
        "handlers.GetTermsUrlType.postMessage({}).then(() =>\n"
        "    fetch('app://website-data/posted', {method: 'POST', body: 'all sent'}));\n");
    ASSERT_TRUE(program);
    const bool posted = waitUntil([&] { return fs::exists(dataFolder() / "posted"); }, 120s);
    EXPECT_TRUE(posted) << "the page did not send its messages";
    g_subprocess_send_signal(program.get(), SIGTERM);

    ASSERT_TRUE(waitForEnd(program.get())) << "the program did not end while the lock was held";
    EXPECT_TRUE(g_subprocess_get_if_exited(program.get()) && g_subprocess_get_exit_status(program.get()) == 0);
    // Nothing was written under a lock that was never had.
    EXPECT_FALSE(fs::exists(root() / "config" / "tavelmoor" / "preferences.json"));
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, QuitOnSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& signal) {
                             return std::string(sigabbrev_np(signal.param));
                         });

} // namespace
} // namespace tavelmoor::testing
