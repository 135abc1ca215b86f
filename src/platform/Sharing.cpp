#include "platform/Sharing.h"

#include "platform/Failure.h"

namespace tavelmoor::sharing {

namespace {

// Touched on the main thread only, like every window of the application.
Chooser& installedChooser() {
    static Chooser chooser;
    return chooser;
}

} // namespace

void setChooser(Chooser chooser) {
    installedChooser() = std::move(chooser);
}

void shareFile(const std::string& path) {
    if (!installedChooser()) {
        throw Failure(noWindowText);
    }
    installedChooser()(path);
}

} // namespace tavelmoor::sharing
