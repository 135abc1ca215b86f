#pragma once

// A desktop application of the tests' own, the default for plain text and for folders, that marks each
// file it is started with by creating "<file>.opened" beside it. The desktop's application folders are
// read once per process, so it is installed as a global test environment, before any test runs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tavelmoor::testing {

class TestOpenerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "tavelmoor-opener-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        const fs::path applications = folder_ / "applications";
        fs::create_directories(applications);
        std::ofstream(applications / "tavelmoor-test-opener.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test opener\nNoDisplay=true\n"
               "Exec=touch %f.opened\nMimeType=text/plain;inode/directory;\n";
        std::ofstream(applications / "mimeapps.list")
            << "[Default Applications]\ntext/plain=tavelmoor-test-opener.desktop\n"
               "inode/directory=tavelmoor-test-opener.desktop\n";
        const char* dataDirs = std::getenv("XDG_DATA_DIRS");
        const std::string rest = dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
        setenv("XDG_DATA_DIRS", (folder_.string() + ":" + rest).c_str(), 1);
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Whether the opener has been started with `file`: it runs on its own, so this waits a while for
    // its mark.
    static bool openedSoon(const std::filesystem::path& file) {
        const std::filesystem::path mark = file.string() + ".opened";
        for (int tries = 0; tries < 500 && !std::filesystem::exists(mark); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::filesystem::exists(mark);
    }

private:
    std::filesystem::path folder_;
};

} // namespace tavelmoor::testing
