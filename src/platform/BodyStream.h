#pragma once

// The body of an upload while it is still arriving: the main thread hands its pieces over as the web
// view gives them, and the file worker writes them as they come, so that no whole copy of a large body
// is ever made and the main loop never holds a turn for it. At most `mostHeld` bytes wait between the
// two; the main thread reads no further while they do.

#include "platform/AtomicFile.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tavelmoor {

class BodyStream {
public:
    explicit BodyStream(std::size_t mostHeld);
    BodyStream(const BodyStream&) = delete;
    BodyStream& operator=(const BodyStream&) = delete;

    // The feeding side (the main thread).
    void add(std::string piece);
    // Every piece is in.
    void end();
    // No more pieces will come, or none is wanted any more (the body could not be read, or its host is
    // done with the request without it): the taking side fails, and the feeding side hears of it
    // through onRoom.
    void abandon();
    // Whether the body has ended or been abandoned: nothing more is to be fed.
    bool closed() const;
    // Whether `mostHeld` bytes or more wait to be taken.
    bool full() const;
    // Runs on the taking thread each time a piece is taken while the stream was full, and on the
    // abandoning thread when the stream is abandoned.
    void onRoom(std::function<void()> room);

    // The taking side (the file worker): the next piece, waiting for it; none once the body has
    // ended. Throws Failure once the stream is abandoned.
    std::optional<std::string> take();
    // take() as a writer's source of pieces, each held until the next is asked for.
    NextPiece pieces();

private:
    const std::size_t mostHeld_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> pieces_;
    std::size_t held_ = 0;
    bool ended_ = false;
    bool abandoned_ = false;
    std::function<void()> room_;
};

} // namespace tavelmoor
