#include "platform/UserDefaults.h"

#include "platform/AtomicFile.h"
#include "platform/Failure.h"
#include "platform/FileContents.h"
#include "platform/Folders.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace tavelmoor {

namespace {

std::string folderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// Moves an unusable file out of the way under a name that says when, so nothing of it is lost.
void moveAside(const std::string& path) {
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    std::string target = path + ".unreadable-" + std::to_string(stamp);
    for (int attempt = 1; std::filesystem::exists(target); ++attempt) {
        target = path + ".unreadable-" + std::to_string(stamp) + "-" + std::to_string(attempt);
    }
    std::rename(path.c_str(), target.c_str());
}

} // namespace

UserDefaults::UserDefaults(std::string filePath) : filePath_(std::move(filePath)) {}

void UserDefaults::load() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    std::error_code error;
    if (!std::filesystem::exists(filePath_, error)) {
        return;
    }
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(readFileContents(filePath_), nullptr, false);
    } catch (const Failure&) {
        // Unreadable: treated like a malformed file.
    }
    if (parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    moveAside(filePath_);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) {
    load();
    const auto found = values_.find(key);
    if (found == values_.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

void UserDefaults::setObject(const std::string& value, const std::string& key) {
    load();
    nlohmann::json changed = values_;
    changed[key] = value;
    save(changed);
    values_ = std::move(changed);
}

void UserDefaults::removeObject(const std::string& key) {
    load();
    if (!values_.contains(key)) {
        return;
    }
    nlohmann::json changed = values_;
    changed.erase(key);
    save(changed);
    values_ = std::move(changed);
}

void UserDefaults::save(const nlohmann::json& values) {
    folders::createDirectories(folderOf(filePath_));
    // Keys and values are the page's: invalid UTF-8 is replaced rather than refused.
    writeFileAtomically(filePath_, values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

} // namespace tavelmoor
