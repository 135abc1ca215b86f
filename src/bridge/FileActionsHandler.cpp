/*
 * Handles "FileActions" synchronously. It reads the action and a temporary file name, and answers
 * any other action with a failure reply. It throws when the name leaves the temporary folder.
 * Otherwise it opens or shares the file under the temporary folder.
 */
#include "bridge/FileActionsHandler.h"

#include "bridge/BodyReader.h"
#include "platform/Failure.h"
#include "platform/Launching.h"
#include "platform/Sharing.h"
#include "storage/PathWalk.h"
#include "storage/Paths.h"

namespace tavelmoor {

MessageReply FileActionsHandler::handle(const MessageValue& body) {
    const BodyReader reader(body);
    const std::string& action = reader.string("action");
    const std::string& tempFileName = reader.string("tempFileName");

    const bool show = action == "show";
    // This is checked before the name, so an unknown action never reaches the path test.
    if (!show && action != "share") {
        return MessageReply::failure("Invalid action.");
    }
    if (!staysInsideFolder(tempFileName)) {
        throw Failure("The file name leaves the temporary folder: " + tempFileName);
    }
    // Joined as plain text: the doubled "/" reads as one, and a name ending in "/" names a folder.
    const std::string path = Paths::temp() + "/" + tempFileName;
    if (show) {
        return MessageReply::success(launching::openFile(path));
    }
    sharing::shareFile(path);
    return MessageReply::success(true);
}

} // namespace tavelmoor
