/*
 * Turns an opened file into the body of a 200 answer: bytes held in memory up to
 * largestBodyInMemory, the open file beyond that, with the length header taken from whichever is
 * carried.
 */
#include "scheme/FileBody.h"

#include "platform/FileContents.h"
#include "scheme/AppSchemeHandler.h"

#include <utility>

namespace tavelmoor {

FileBody fileBodyOf(OpenFile file, const std::string& shownPath) {
    // A file of exactly 131072 bytes is still read whole; one of 131073 stays open.
    if (file.size <= largestBodyInMemory) {
        return readOpenFile(file, shownPath);
    }
    return file;
}

SchemeAnswer fileAnswer(const SchemeRequest& request, const std::optional<std::string>& contentType, FileBody body) {
    // The response starts as a placeholder because the length header can only be built once the
    // body's kind is known.
    SchemeAnswer answer{request.url, SchemeAnswer::StatusForm{}, std::nullopt};
    std::int64_t length = 0;
    if (auto* bytes = std::get_if<std::string>(&body)) {
        length = static_cast<std::int64_t>(bytes->size());
        answer.body = std::move(*bytes);
    } else {
        auto& file = std::get<OpenFile>(body);
        length = file.size;
        answer.bodyFile = std::move(file);
    }
    answer.response = SchemeAnswer::StatusForm{200, AppSchemeHandler::responseHeaders(contentType, length)};
    return answer;
}

} // namespace tavelmoor
