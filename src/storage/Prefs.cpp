#include "storage/Prefs.h"

#include "platform/Folders.h"
#include "platform/PrivateFolder.h"

#include <memory>

namespace tavelmoor::Prefs {

namespace {

std::unique_ptr<UserDefaults>& holder() {
    static std::unique_ptr<UserDefaults> store;
    return store;
}

} // namespace

UserDefaults& defaults() {
    auto& store = holder();
    if (!store) {
        const std::string folder = folders::userConfigHome() + "/tavelmoor";
        // The page keeps what it likes here: what an earlier run left readable to others becomes the
        // user's alone (the folder at once, what is in it on the file worker).
        folders::tidyOnFileWorker(folder, {.makePrivate = true});
        store = std::make_unique<UserDefaults>(folder + "/preferences.json");
    }
    return *store;
}

fileWorker::OrderKeys orderKeys() {
    // Named as the file that the work touches, as the page's file work is.
    return {"file:" + defaults().filePath()};
}

void resetForTesting() {
    holder().reset();
}

} // namespace tavelmoor::Prefs
