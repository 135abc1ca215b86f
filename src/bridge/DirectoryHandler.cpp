#include "bridge/DirectoryHandler.h"

#include "bridge/BodyReader.h"
#include "platform/Failure.h"
#include "platform/InsideFolder.h"
#include "storage/PathWalk.h"
#include "storage/Paths.h"

namespace tavelmoor {

namespace {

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

    // No step inside the data folder is taken through a link: one planted there could otherwise lead
    // a folder, a test or a removal anywhere else on the disk.
    switch (*operation) {
    case Operation::mkdirs:
        insideFolder::makeFolders(Paths::websiteData(), path);
        return MessageReply::success(MessageValue::null());
    case Operation::fileExists:
        // "No" only when nothing is there: a test that cannot be made (the folder roots cannot be made,
        // no descriptor is left) fails with its reason, so that the page never writes anew over a file
        // that it could not see.
        return MessageReply::success(insideFolder::exists(Paths::websiteData(), path));
    case Operation::remove:
        insideFolder::removeItem(Paths::websiteData(), path);
        return MessageReply::success(MessageValue::null());
    }
    return MessageReply::failure("Invalid action.");
}

} // namespace tavelmoor
