#pragma once

// One request of the page to an "app" URL, as the web view hands it over. Header fields are never read.

#include "platform/BodyStream.h"
#include "platform/HttpReadShare.h"

#include <memory>
#include <optional>
#include <string>

namespace tavelmoor {

struct SchemeRequest {
    std::string url;                   // the whole URL, as the page wrote it
    std::optional<std::string> method; // unchanged letter case; none when the view gave none
    std::optional<std::string> body;   // the bytes sent with the request, whole; none when there were none
    // The body of an upload that is still arriving from the web view, taken piece by piece where it is
    // written; then `body` is none.
    std::shared_ptr<BodyStream> bodyStream = nullptr;
    // Which window asked, as text that only tells windows apart ("window:<address>"); none for a request
    // that came without a window. Its file work keeps the order in which that window asked.
    std::optional<std::string> windowKey = std::nullopt;
    // The connections that a "url" read of the network takes: the full share when the app's page asked
    // in its own name (its origin in the request's "Origin"), else the lesser share. A frame's plain read
    // names no origin: however many such reads a page starts, they never hold the app's own.
    HttpReadShare httpReadShare = HttpReadShare::lesser;
};

} // namespace tavelmoor
