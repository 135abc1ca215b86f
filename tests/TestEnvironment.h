#pragma once

// Gives each test folders of its own: XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR point into a fresh
// temporary folder, removed afterwards, and the program's kept roots and stores are forgotten.

#include "LoopUntil.h"

#include "bridge/HandlerTable.h"
#include "bridge/MessageReply.h"
#include "platform/BundleResources.h"
#include "platform/FileAccessGrants.h"
#include "platform/FileWorker.h"
#include "platform/MainQueue.h"
#include "storage/MainDb.h"
#include "storage/Paths.h"
#include "storage/PrescriptionsDb.h"
#include "storage/PrescriptionsStore.h"
#include "storage/ProfilesStore.h"
#include "storage/SuggestionsStore.h"
#include "storage/Prefs.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tavelmoor::testing {

class TestEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before any test points TMPDIR into its own folder.
        static const std::filesystem::path systemTemp = std::filesystem::temp_directory_path();
        std::string pattern = (systemTemp / "tavelmoor-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        root_ = name.data();
        for (const char* folder : {"data", "config", "tmp"}) {
            std::filesystem::create_directories(root_ / folder);
        }
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        forgetKeptState();
    }

    void TearDown() override {
        // The file worker may still be tidying this test's folders.
        fileWorker::waitUntilIdle();
        mainQueue::drain();
        forgetKeptState();
        std::error_code ignored;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    // Called between tests and whenever a test stands for a new process.
    virtual void forgetKeptState() {
        // What a process handed to its file worker is done before the next one starts.
        fileWorker::waitUntilIdle();
        // Stores before the databases whose queues they hold.
        PrescriptionsStore::resetForTesting();
        ProfilesStore::resetForTesting();
        SuggestionsStore::resetForTesting();
        PrescriptionsDb::resetForTesting();
        MainDb::resetForTesting();
        Paths::resetForTesting();
        Prefs::resetForTesting();
        fileAccess::resetForTesting();
        bundle::setWebAppFolderForTesting(std::nullopt);
    }

    const std::filesystem::path& root() const { return root_; }

    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void writeFile(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }

private:
    std::filesystem::path root_;
};

// For its lifetime, file access on this thread is checked as for an ordinary user, so that a folder
// without write permission refuses writes even when the tests run as root (root's fsuid would pass
// every permission check). Outside root it changes nothing.
class OrdinaryFileAccess {
public:
    OrdinaryFileAccess() : wasRoot_(geteuid() == 0) {
        if (wasRoot_) {
            setfsgid(nobody);
            setfsuid(nobody);
        }
    }
    ~OrdinaryFileAccess() {
        if (wasRoot_) {
            setfsuid(0);
            setfsgid(0);
        }
    }
    OrdinaryFileAccess(const OrdinaryFileAccess&) = delete;
    OrdinaryFileAccess& operator=(const OrdinaryFileAccess&) = delete;

private:
    static constexpr uid_t nobody = 65534;
    bool wasRoot_;
};

// Posts a message to a table and waits for its one reply, as the page would, turning the main loop
// meanwhile (a reply may come from work on the file worker). Counts the replies so a test sees a
// second one.
struct PostedMessage {
    std::vector<MessageReply> replies;
    bool repliedWithinEntry = false;
};

inline PostedMessage postAndWait(const HandlerTable& table, const std::string& name, const MessageValue& body) {
    auto posted = std::make_shared<PostedMessage>();
    table.post(name, body, [posted](const MessageReply& reply) { posted->replies.push_back(reply); });
    posted->repliedWithinEntry = !posted->replies.empty();
    loopUntil([&] { return !posted->replies.empty(); });
    mainQueue::drain();
    return *posted;
}

// The one reply of a posted message; a failure of the test when there is not exactly one.
inline MessageReply theReply(const PostedMessage& posted) {
    EXPECT_EQ(posted.replies.size(), 1u);
    return posted.replies.empty() ? MessageReply::failure("no reply") : posted.replies.front();
}

} // namespace tavelmoor::testing
