#pragma once

// A per-user store of string values under string keys that outlives the process: a JSON object in
// one file, private to the user (0600). Every change replaces the file atomically; a file that cannot
// be read or parsed is moved aside (kept, never deleted) and the store starts empty. While such a file
// cannot be moved aside, every change fails rather than replace it.

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavelmoor {

class UserDefaults {
public:
    // The store kept in `filePath`. The file is read on first use; its folder is made on first write.
    explicit UserDefaults(std::string filePath);

    // The string under `key`, or none when nothing, or something other than a string, is stored there.
    std::optional<std::string> stringForKey(const std::string& key);
    // Stores or replaces the string under `key`. Throws Failure when the file cannot be written; the
    // store then keeps its earlier contents.
    void setObject(const std::string& value, const std::string& key);
    // Removes `key`; a key that holds nothing is no error. Throws Failure like setObject.
    void removeObject(const std::string& key);

private:
    void load();
    void save(const nlohmann::json& values);

    std::string filePath_;
    bool loaded_ = false;
    // The file could not be read and could not be moved aside either: writes fail until it can be.
    bool unreadableInPlace_ = false;
    nlohmann::json values_ = nlohmann::json::object();
};

} // namespace tavelmoor
