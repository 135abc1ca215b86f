#pragma once

// The answer of one scheme host: a response (in the status form or the plain form) and a body or none,
// and the reply sequence that carries it back to the web view.

#include "platform/OpenFile.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace tavelmoor {

struct SchemeAnswer {
    // Status form: a status code and header fields (possibly none).
    struct StatusForm {
        int statusCode = 200;
        std::map<std::string, std::string> headerFields;
    };
    // Plain form: no status and no header fields of its own; the view treats it as a success.
    struct PlainForm {
        std::optional<std::string> mimeType;
        std::int64_t expectedContentLength = 0;
        std::string textEncodingName;
    };

    std::string url; // always the request's URL
    std::variant<StatusForm, PlainForm> response;
    std::optional<std::string> body; // a body of zero bytes is a body
    // A body too large to hold in memory, in place of `body`: the open file that the view reads it from
    // as the page takes it, and its length. Owning the descriptor makes an answer movable only; an
    // answer that is dropped closes it.
    std::optional<OpenFile> bodyFile = std::nullopt;
};

} // namespace tavelmoor
