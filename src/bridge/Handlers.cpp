/*
 * Builds the page's handler table from seven handlers, each made new, under the names the page
 * posts.
 */
#include "bridge/Handlers.h"

#include "bridge/DirectoryHandler.h"
#include "bridge/GetPrefHandler.h"
#include "bridge/GetTermsUrlTypeHandler.h"
#include "bridge/PrescriptionsStoreHandler.h"
#include "bridge/ProfilesStoreHandler.h"
#include "bridge/SetPrefHandler.h"
#include "bridge/SuggestionsStoreHandler.h"

namespace tavelmoor {

// The context is passed to none of these handlers. Each call therefore gives the page its own
// handler objects, and none of them holds the context.
HandlerTable makeHandlers(const std::shared_ptr<Context>& /*context*/) {
    HandlerTable table;
    table.add("GetPref", std::make_shared<GetPrefHandler>());
    table.add("SetPref", std::make_shared<SetPrefHandler>());
    table.add("ProfilesStore", std::make_shared<ProfilesStoreHandler>());
    table.add("SuggestionsStore", std::make_shared<SuggestionsStoreHandler>());
    table.add("PrescriptionsStore", std::make_shared<PrescriptionsStoreHandler>());
    table.add("Directory", std::make_shared<DirectoryHandler>());
    table.add("GetTermsUrlType", std::make_shared<GetTermsUrlTypeHandler>());
    return table;
}

} // namespace tavelmoor
