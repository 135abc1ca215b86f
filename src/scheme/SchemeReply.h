#pragma once

// The reply sequence of one request: what the web view takes from an answer, in this order: exactly
// one response, at most one data element holding the whole body (also when it has zero bytes), and
// the normal end. It never ends with an error: a failed request is an error status.

#include "scheme/SchemeAnswer.h"

#include <string>
#include <variant>
#include <vector>

namespace tavelmoor {

struct SchemeResponseElement {
    std::string url; // the request's URL
    std::variant<SchemeAnswer::StatusForm, SchemeAnswer::PlainForm> response;
};
struct SchemeDataElement {
    std::string bytes;
};
struct SchemeEndElement {};

using SchemeReplyElement = std::variant<SchemeResponseElement, SchemeDataElement, SchemeEndElement>;

// The elements that carry `answer`, already complete. A body in an open file is read here whole; throws
// Failure when that read fails.
std::vector<SchemeReplyElement> replySequence(SchemeAnswer answer);

} // namespace tavelmoor
