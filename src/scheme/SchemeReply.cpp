#include "scheme/SchemeReply.h"

#include <utility>

namespace tavelmoor {

std::vector<SchemeReplyElement> replySequence(SchemeAnswer answer) {
    std::vector<SchemeReplyElement> sequence;
    sequence.reserve(3);
    sequence.emplace_back(SchemeResponseElement{std::move(answer.url), std::move(answer.response)});
    if (answer.body) {
        sequence.emplace_back(SchemeDataElement{std::move(*answer.body)});
    }
    sequence.emplace_back(SchemeEndElement{});
    return sequence;
}

} // namespace tavelmoor
