#include "scheme/SchemeReply.h"

#include "platform/FileContents.h"

#include <utility>

namespace tavelmoor {

std::vector<SchemeReplyElement> replySequence(SchemeAnswer answer) {
    std::vector<SchemeReplyElement> sequence;
    sequence.reserve(3);
    sequence.emplace_back(SchemeResponseElement{std::move(answer.url), std::move(answer.response)});
    if (answer.body) {
        sequence.emplace_back(SchemeDataElement{std::move(*answer.body)});
    } else if (answer.bodyFile) {
        // The view's edge streams such a body as the page takes it; this sequence holds it whole.
        sequence.emplace_back(SchemeDataElement{readOpenFile(answer.bodyFile->descriptor.get(), answer.url)});
    }
    sequence.emplace_back(SchemeEndElement{});
    return sequence;
}

} // namespace tavelmoor
