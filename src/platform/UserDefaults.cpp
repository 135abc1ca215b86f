#include "platform/UserDefaults.h"

#include "platform/AtomicFile.h"
#include "platform/Failure.h"
#include "platform/FileContents.h"
#include "platform/FileNames.h"
#include "platform/Folders.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace tavelmoor {

namespace {

// Moves an unusable file out of the way under a name that says when, so nothing of it is lost. False
// when it could not be moved: it is still in the way then.
bool moveAside(const std::string& path) {
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    std::string target = path + ".unreadable-" + std::to_string(stamp);
    std::error_code error;
    for (int attempt = 1; std::filesystem::exists(std::filesystem::symlink_status(target, error)); ++attempt) {
        target = path + ".unreadable-" + std::to_string(stamp) + "-" + std::to_string(attempt);
    }
    // A file that is gone meanwhile is in nobody's way.
    return std::rename(path.c_str(), target.c_str()) == 0 || errno == ENOENT;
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
    unreadableInPlace_ = !moveAside(filePath_);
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
    // The unreadable file is the user's only copy of what was kept: it is never written over.
    if (unreadableInPlace_) {
        if (!moveAside(filePath_)) {
            throw Failure("The unreadable preferences file " + filePath_ +
                          " cannot be moved aside; it is kept and nothing is written.");
        }
        unreadableInPlace_ = false;
    }
    folders::createDirectories(fileNames::folderOf(filePath_));
    // Keys and values are the page's: invalid UTF-8 is replaced rather than refused.
    writeFileAtomically(filePath_, values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

} // namespace tavelmoor
