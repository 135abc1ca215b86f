#pragma once

// Reading the bytes of an "http" or "https" URL, through libsoup. A read never waits on the network on
// the thread that asked: it runs on the main loop and ends with a callback. It has one overall
// deadline and a size limit, so no server holds it, or fills memory, for as long as it likes; and the
// reads of each share together have a few connections and a memory budget, so that a page that starts
// reads by the thousand cannot take the descriptors or the memory that the rest of the program needs.

#include "platform/Cancellation.h"
#include "platform/HttpReadShare.h"
#include "platform/Outcome.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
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

// The connections that the reads of one share may hold: to one host, and in all.
struct HttpConnectionLimits {
    int perHost = 0;
    int inAll = 0;
};

// What all reads on the main loop share. A browser keeps 6 connections to a host (what HTTP/1.1 servers
// expect of one client); 48 in all lets eight hosts be read at full width and takes under 5% of a
// common limit of 1,024 descriptors, which the databases, the web view's processes and the toolkit
// also draw on. The lesser share has a few more of its own, taken from no one. Reads beyond their
// share's connections wait their turn behind the reads of the same share alone, within their own
// deadline.
struct HttpReadCapacity {
    HttpConnectionLimits full{6, 48};
    HttpConnectionLimits lesser{2, 6};
    // The bytes that the bodies of the full share's reads under way may hold together: two reads of
    // the largest body side by side. A read that would go past its share's budget fails at once rather
    // than wait: a read waiting for memory that other waiting reads hold would wait for its deadline
    // with nothing to show.
    std::size_t bytes = std::size_t{512} * 1024 * 1024;
    // The lesser share's own budget, taken from no one: a length that a server announces is charged in
    // full when the answer starts, so one slow server could otherwise hold the app's budget with two
    // reads. What a page shows by a plain load (an image, a script, a stylesheet) is far smaller than
    // 128 MB, and a quarter of the full share's budget keeps what plain reads add to the program's
    // memory small; a larger body is read by the app's own request, which names its origin.
    std::size_t lesserBytes = std::size_t{128} * 1024 * 1024;
};

// The capacity in force.
const HttpReadCapacity& httpReadCapacity();
// Replaces it; the connection limits take effect from the next read on, which starts a session with
// them. Tests only.
void setHttpReadCapacityForTesting(const HttpReadCapacity& capacity);
// The bytes of the budget of `share` that its reads under way hold now. Tests only.
std::size_t httpReadBytesHeldForTesting(HttpReadShare share = HttpReadShare::full);

// Starts a GET of `url` (redirects followed) on the main loop, on the connections of `share`, and
// returns at once. `done` runs later on the main thread, once: with the body, or with a Failure (of
// the kind readFailed) when the URL is not an "http" or "https" URL with a host, when the exchange fails, when the server answers with a status other than a
// success (an error page is not the resource asked for), when the deadline passes (waiting for a
// connection included), when the body grows past the size limit, or when it would take the reads
// of its share under way past their memory budget. Once `cancellation` is cancelled the read stops, waiting or
// running, and `done` is not called. The reads of a share share one session: up to its connection
// limits they run side by side, the others wait in the order they started. Call on the main thread.
void readHttpUrlAsync(const std::string& url, const HttpReadLimits& limits, HttpReadShare share,
                      const std::shared_ptr<Cancellation>& cancellation, std::function<void(Outcome<std::string>)> done);

} // namespace tavelmoor
