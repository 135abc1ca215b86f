#include "scheme/AppSchemeHandler.h"

namespace tavelmoor {

// Every host answers 400 until the hosts are built.
SchemeAnswer AppSchemeHandler::handleRequest(const SchemeRequest& request) {
    return SchemeAnswer{request.url, SchemeAnswer::StatusForm{400, {}}, std::nullopt};
}

} // namespace tavelmoor
