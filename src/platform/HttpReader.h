#pragma once

// Reading the bytes of an "http" or "https" URL, through libsoup. A read never waits on the network on
// the thread that asked: it runs on that thread's main loop and ends with a callback. It has one
// overall deadline and a size limit, so no server holds it, or fills memory, for as long as it likes.

#include "platform/Cancellation.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavelmoor {

struct HttpReadLimits {
    // From the start of the read to the last byte of the body.
    std::chrono::milliseconds deadline{std::chrono::seconds(30)};
    // The largest body taken.
    std::size_t maxBytes = std::size_t{256} * 1024 * 1024;
};

// The limits that reads take unless told otherwise.
const HttpReadLimits& httpReadLimits();
// Replaces them, so that a test need not wait 30 s or send 256 MB. Tests and benchmarks only.
void setHttpReadLimitsForTesting(const HttpReadLimits& limits);

// The end of a read: the body, or why there is none.
struct HttpReadResult {
    std::optional<std::string> body;
    std::string failure; // when there is no body
};

// Starts a GET of `url` (redirects followed) on the calling thread's main context and returns at once.
// `done` runs later on that thread, once: with the body, or with a failure when the URL is not an
// "http" or "https" URL with a host, when the exchange fails, when the server answers with a status
// other than a success (an error page is not the resource asked for), when the deadline passes or
// when the body grows past the size limit. Once `cancellation` is cancelled the read stops and `done`
// is not called. Reads run side by side, each on a connection of its own.
void readHttpUrlAsync(const std::string& url, const HttpReadLimits& limits,
                      const std::shared_ptr<Cancellation>& cancellation, std::function<void(HttpReadResult)> done);

// The same read, waited for: the body, or Failure. Runs a main context of its own, so it never runs
// other work of the caller's loop while it waits.
std::string readHttpUrl(const std::string& url, const HttpReadLimits& limits = httpReadLimits());

} // namespace tavelmoor
