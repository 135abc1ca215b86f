#include "storage/Prefs.h"

#include "platform/Folders.h"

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
        store = std::make_unique<UserDefaults>(folders::userConfigHome() + "/tavelmoor/preferences.json");
    }
    return *store;
}

void resetForTesting() {
    holder().reset();
}

} // namespace tavelmoor::Prefs
