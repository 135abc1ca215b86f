#include "bridge/DirectoryHandler.h"

#include "bridge/BodyReader.h"
#include "platform/Failure.h"
#include "platform/Folders.h"
#include "storage/PathWalk.h"
#include "storage/Paths.h"

#include <filesystem>
#include <system_error>

namespace tavelmoor {

namespace {

namespace fs = std::filesystem;

enum class Operation { mkdirs, fileExists, remove };

// In the order in which the action is tested; the comparison is exact.
std::optional<Operation> operationFor(const std::string& action) {
    if (action == "mkdirs") {
        return Operation::mkdirs;
    }
    if (action == "file-exists") {
        return Operation::fileExists;
    }
    if (action == "file-delete" || action == "rmdir") {
        return Operation::remove;
    }
    return std::nullopt;
}

bool existsAt(const std::string& fullPath) {
    std::error_code error;
    return fs::exists(fullPath, error) && !error;
}

bool within(const fs::path& path, const fs::path& folder) {
    auto inFolder = folder.begin();
    auto inPath = path.begin();
    for (; inFolder != folder.end(); ++inFolder, ++inPath) {
        if (inPath == path.end() || *inPath != *inFolder) {
            return false;
        }
    }
    return true;
}

// Removes the item (a file, a link or a folder with everything in it) that `path` names inside the
// data folder. The item is named by its plain path (so no "x/.." step goes through a link), and the
// folder that holds it must really lie in the data folder: a link on the way that leads elsewhere
// would otherwise have another folder's contents removed. Links inside a removed folder are removed
// themselves, never followed.
void removeItem(const std::string& dataFolder, const std::string& path) {
    const fs::path folder = fs::path(dataFolder).lexically_normal().parent_path(); // without the final "/"
    fs::path item = (fs::path(dataFolder) / fs::path(path).relative_path()).lexically_normal();
    if (!item.has_filename()) {
        item = item.parent_path();
    }
    std::error_code error;
    if (!fs::exists(fs::symlink_status(item, error))) {
        throw Failure("Nothing exists at " + path);
    }
    if (item != folder) {
        std::error_code holderError;
        std::error_code folderError;
        const fs::path holder = fs::weakly_canonical(item.parent_path(), holderError);
        const fs::path realFolder = fs::weakly_canonical(folder, folderError);
        if (holderError || folderError || !within(holder, realFolder)) {
            throw Failure("The path leads out of the data folder through a link: " + path);
        }
    }
    fs::remove_all(item, error);
    if (error) {
        throw Failure("Cannot remove " + path + ": " + error.message());
    }
}

} // namespace

MessageReply DirectoryHandler::handle(const MessageValue& body) {
    const BodyReader reader(body);
    const std::string& action = reader.string("action");
    const std::string& path = reader.string("path");

    const auto operation = operationFor(action);
    if (!operation) {
        return MessageReply::failure("Invalid action.");
    }
    if (!staysInsideFolder(path)) {
        throw Failure("The path leaves the data folder: " + path);
    }

    switch (*operation) {
    case Operation::mkdirs:
        folders::createDirectories(Paths::websiteData() + path);
        return MessageReply::success(MessageValue::null());
    case Operation::fileExists:
        try {
            return MessageReply::success(existsAt(Paths::websiteData() + path));
        } catch (const Failure&) {
            // Whatever keeps the item from being found, even the folder roots, is a "no".
            return MessageReply::success(false);
        }
    case Operation::remove:
        removeItem(Paths::websiteData(), path);
        return MessageReply::success(MessageValue::null());
    }
    return MessageReply::failure("Invalid action.");
}

} // namespace tavelmoor
