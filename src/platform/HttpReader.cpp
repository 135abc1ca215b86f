#include "platform/HttpReader.h"

#include "platform/CallbackBox.h"
#include "platform/CallbackGuard.h"
#include "platform/Failure.h"
#include "platform/GRef.h"
#include "platform/MainQueue.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace tavelmoor {

namespace {

// What one read takes from libsoup at a time.
constexpr gsize chunkSize = 256 * 1024;

HttpReadLimits& limitsInUse() {
    static HttpReadLimits limits;
    return limits;
}

HttpReadCapacity& capacityInUse() {
    static HttpReadCapacity capacity;
    return capacity;
}

std::size_t shareIndex(HttpReadShare share) {
    return share == HttpReadShare::full ? 0 : 1;
}

// The bytes that the bodies of each share's reads under way hold. Main thread only, as every read is.
std::array<std::size_t, 2> bytesHeld{};

std::size_t budgetOf(HttpReadShare share) {
    return share == HttpReadShare::full ? capacityInUse().bytes : capacityInUse().lesserBytes;
}

bool takeBytes(HttpReadShare share, std::size_t count) {
    const std::size_t budget = budgetOf(share);
    std::size_t& held = bytesHeld[shareIndex(share)];
    if (count > budget || held > budget - count) {
        return false;
    }
    held += count;
    return true;
}

void giveBytes(HttpReadShare share, std::size_t count) {
    bytesHeld[shareIndex(share)] -= count;
}

// The session of the reads of each share on the main loop, made by the first of them: libsoup queues
// the reads past its connection limits and runs them as connections come free, so each share has its
// own connections and its own queue. Never destroyed: they live as long as the process does, and
// reads that are still pending hold them anyway.
std::array<GObjectRef<SoupSession>, 2>& sessionSlots() {
    static auto* slots = new std::array<GObjectRef<SoupSession>, 2>();
    return *slots;
}

GObjectRef<SoupSession> sessionOf(HttpReadShare share) {
    GObjectRef<SoupSession>& slot = sessionSlots()[shareIndex(share)];
    if (!slot) {
        const HttpConnectionLimits& limits = share == HttpReadShare::full ? capacityInUse().full : capacityInUse().lesser;
        slot = GObjectRef<SoupSession>::adopt(soup_session_new_with_options(
            "max-conns", limits.inAll, "max-conns-per-host", limits.perHost, nullptr));
    }
    return slot;
}

// One read from its start to its one end. Every pending callback of libsoup holds it, so it lives
// until the last of them has run, whatever ended the read.
class Read : public std::enable_shared_from_this<Read> {
public:
    Read(std::string url, const HttpReadLimits& limits, HttpReadShare share,
         std::function<void(Outcome<std::string>)> done)
        : url_(std::move(url)), limits_(limits), share_(share), done_(std::move(done)),
          cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())), session_(sessionOf(share)) {}
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

    void start(Cancellation& cancellation) {
        cancellation.onCancel([weak = weak_from_this()] {
            if (const auto read = weak.lock()) {
                read->abandon();
            }
        });
        if (cancellation.isCancelled()) {
            return;
        }
        auto message = messageFor(url_);
        if (!message) {
            // Told in a later turn, as every end of a read is.
            mainQueue::post([self = shared_from_this()] {
                guardedCallback("An http read that cannot start",
                                [&] { self->fail("Not a URL that can be read: " + self->url_); },
                                [&] { self->failUnforeseen(); });
            });
            return;
        }
        message_ = std::move(message);
        // Started now, so that the time spent waiting for a connection counts.
        deadline_.reset(g_timeout_source_new(static_cast<guint>(limits_.deadline.count())));
        setGuardedCallback(
            deadline_.get(), "An http read's deadline",
            [weak = weak_from_this()]() -> gboolean {
                if (const auto read = weak.lock()) {
                    read->fail("Cannot read " + read->url_ + ": no whole answer within " +
                               std::to_string(read->limits_.deadline.count()) + " ms");
                }
                return G_SOURCE_REMOVE;
            },
            [weak = weak_from_this()]() -> gboolean {
                if (const auto read = weak.lock()) {
                    read->failUnforeseen();
                }
                return G_SOURCE_REMOVE;
            });
        g_source_attach(deadline_.get(), nullptr);
        // Every pending completion holds the read.
        GuardedAsyncReady sent(
            "An http read's answer",
            [self = shared_from_this()](GObject*, GAsyncResult* result) {
                GError* rawError = nullptr;
                auto stream = GObjectRef<GInputStream>::adopt(
                    soup_session_send_finish(self->session_.get(), result, &rawError));
                const GErrorPtr error(rawError);
                self->answerArrived(std::move(stream), error.get());
            },
            [self = shared_from_this()] { self->failUnforeseen(); });
        soup_session_send_async(session_.get(), message_.get(), G_PRIORITY_DEFAULT, cancellable_.get(), sent.callback(),
                                sent.release());
    }

private:
    // libsoup takes any absolute URI, and an http URL without a host ("http:///x") for a caller's
    // mistake that it complains about through an assertion; the URL is the page's, so both are
    // refused here first.
    static GObjectRef<SoupMessage> messageFor(const std::string& url) {
        // g_uri_peek_scheme gives an interned, lowercased string that is not ours to free.
        const char* scheme = g_uri_peek_scheme(url.c_str());
        if (scheme == nullptr || (std::string_view(scheme) != "http" && std::string_view(scheme) != "https")) {
            return nullptr;
        }
        const auto uri = GUriRef::adopt(g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr));
        if (!uri || g_uri_get_host(uri.get()) == nullptr || *g_uri_get_host(uri.get()) == '\0') {
            return nullptr;
        }
        return GObjectRef<SoupMessage>::adopt(soup_message_new_from_uri(SOUP_METHOD_GET, uri.get()));
    }

    void answerArrived(GObjectRef<GInputStream> stream, const GError* error) {
        if (ended_) {
            return;
        }
        if (!stream) {
            fail("Cannot read " + url_ + ": " + (error != nullptr ? error->message : "unknown error"));
            return;
        }
        stream_ = std::move(stream);
        const guint status = soup_message_get_status(message_.get());
        if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
            fail("Cannot read " + url_ + ": the server answered " + std::to_string(status));
            return;
        }
        SoupMessageHeaders* headers = soup_message_get_response_headers(message_.get());
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
            const auto length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
            if (length > limits_.maxBytes) {
                failTooLarge();
                return;
            }
            // The whole announced body is taken from its share's budget at once: the read fails before it
            // has downloaded anything, and the body is never copied to grow.
            if (!makeRoom(static_cast<std::size_t>(length))) {
                failOverBudget();
                return;
            }
        }
        readMore();
    }

    void readMore() {
        GuardedAsyncReady read(
            "An http read's body",
            [self = shared_from_this()](GObject* source, GAsyncResult* result) {
                GError* rawError = nullptr;
                const auto chunk =
                    GBytesRef::adopt(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &rawError));
                const GErrorPtr error(rawError);
                self->chunkArrived(chunk.get(), error.get());
            },
            [self = shared_from_this()] { self->failUnforeseen(); });
        g_input_stream_read_bytes_async(stream_.get(), chunkSize, G_PRIORITY_DEFAULT, cancellable_.get(),
                                        read.callback(), read.release());
    }

    void chunkArrived(GBytes* chunk, const GError* error) {
        if (ended_) {
            return;
        }
        if (chunk == nullptr) {
            fail("Cannot read " + url_ + ": " + (error != nullptr ? error->message : "unknown error"));
            return;
        }
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
        if (size == 0) {
            succeed();
            return;
        }
        const std::size_t needed = body_.size() + size;
        if (needed > limits_.maxBytes) {
            failTooLarge();
            return;
        }
        // A body of unknown length grows by doubling, so that it is not copied at every chunk, and the
        // budget is charged what it will really hold.
        if (needed > held_ &&
            !makeRoom(std::min(limits_.maxBytes, std::max(needed, 2 * held_)))) {
            failOverBudget();
            return;
        }
        body_.append(bytes, size);
        readMore();
    }

    void failTooLarge() {
        fail("Cannot read " + url_ + ": the body is larger than " + std::to_string(limits_.maxBytes) + " bytes");
    }

    // Room for a body of `size` bytes, taken from the budget that the reads of its share share.
    bool makeRoom(std::size_t size) {
        if (size > held_ && !takeBytes(share_, size - held_)) {
            return false;
        }
        held_ = std::max(held_, size);
        body_.reserve(held_);
        return true;
    }

    void failOverBudget() {
        fail("Cannot read " + url_ + ": the reads under way would hold more than the " +
             std::to_string(budgetOf(share_)) + " bytes that the reads of its share may hold together");
    }

    void succeed() { end(Outcome<std::string>(std::move(body_))); }
    void fail(const std::string& why) { end(Outcome<std::string>(Failure(FailureKind::readFailed, why))); }
    // A callback of the read threw: the read ends as failed, whatever it was doing.
    void failUnforeseen() { fail("Cannot read " + url_ + ": the read failed unforeseen"); }

    // The one end of the read: nothing of libsoup's that is still pending reaches the caller.
    void end(Outcome<std::string> result) {
        if (ended_) {
            return;
        }
        ended_ = true;
        stop();
        auto done = std::exchange(done_, nullptr);
        if (!abandoned_) {
            done(std::move(result));
        }
    }

    // The caller gave the read up: it stops, and is never told.
    void abandon() {
        abandoned_ = true;
        end(Outcome<std::string>(std::string()));
    }

    void stop() {
        g_cancellable_cancel(cancellable_.get());
        deadline_.reset();
        body_ = std::string();
        giveBytes(share_, std::exchange(held_, 0));
    }

    std::string url_;
    HttpReadLimits limits_;
    HttpReadShare share_;
    std::function<void(Outcome<std::string>)> done_;
    GObjectRef<GCancellable> cancellable_;
    GObjectRef<SoupSession> session_;
    GObjectRef<SoupMessage> message_;
    GObjectRef<GInputStream> stream_;
    GSourcePtr deadline_;
    std::string body_;
    // The bytes of the budget that the body holds: what it has room for.
    std::size_t held_ = 0;
    bool ended_ = false;
    bool abandoned_ = false;
};

} // namespace

const HttpReadLimits& httpReadLimits() {
    return limitsInUse();
}

void setHttpReadLimitsForTesting(const HttpReadLimits& limits) {
    limitsInUse() = limits;
}

const HttpReadCapacity& httpReadCapacity() {
    return capacityInUse();
}

void setHttpReadCapacityForTesting(const HttpReadCapacity& capacity) {
    capacityInUse() = capacity;
    for (GObjectRef<SoupSession>& slot : sessionSlots()) {
        slot.reset();
    }
}

std::size_t httpReadBytesHeldForTesting(HttpReadShare share) {
    return bytesHeld[shareIndex(share)];
}

void readHttpUrlAsync(const std::string& url, const HttpReadLimits& limits, HttpReadShare share,
                      const std::shared_ptr<Cancellation>& cancellation, std::function<void(Outcome<std::string>)> done) {
    const auto read = std::make_shared<Read>(url, limits, share, std::move(done));
    read->start(*cancellation);
}

} // namespace tavelmoor
