#pragma once

// What the window answers to a request of its page to an "app" URL: the app's own files for any page
// (they are public), every other host only for a page on the app's origin. A foreign page gets status
// 403 with no header fields and no body, and the host is never asked.

#include "scheme/SchemeAnswer.h"
#include "scheme/SchemeRequest.h"

namespace tavelmoor {

SchemeAnswer answerSchemeRequest(const SchemeRequest& request, bool fromAppPage);

} // namespace tavelmoor
