/*
 * Hands a body's pieces from one thread to another under one mutex. add and end feed the queue,
 * and take waits on arrived_ for a piece or for the end. held_ counts queued bytes, so full()
 * tells the feeder when mostHeld_ is reached. The room_ callback tells it when a take brings the
 * count back under that limit, or when the stream is abandoned. Abandoning drops what is queued
 * and makes take throw.
 */
#include "platform/BodyStream.h"

#include "platform/Failure.h"

namespace tavelmoor {

BodyStream::BodyStream(std::size_t mostHeld) : mostHeld_(mostHeld) {}

void BodyStream::add(std::string piece) {
    {
        const std::lock_guard lock(mutex_);
        // A piece is accepted even when it takes held_ past mostHeld_; only full() reports the
        // excess.
        held_ += piece.size();
        pieces_.push_back(std::move(piece));
    }
    // Notified after the lock is released, so the woken taker need not wait for the mutex.
    arrived_.notify_one();
}

void BodyStream::end() {
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    arrived_.notify_one();
}

void BodyStream::abandon() {
    std::function<void()> room;
    {
        const std::lock_guard lock(mutex_);
        // A second abandon does nothing, so room runs at most once for it.
        if (abandoned_) {
            return;
        }
        abandoned_ = true;
        pieces_.clear();
        held_ = 0;
        // Copied under the lock and run after it is released, so the callback may call back into
        // the stream without deadlock.
        room = room_;
    }
    arrived_.notify_one();
    if (room) {
        room();
    }
}

bool BodyStream::closed() const {
    const std::lock_guard lock(mutex_);
    return ended_ || abandoned_;
}

bool BodyStream::full() const {
    const std::lock_guard lock(mutex_);
    return held_ >= mostHeld_;
}

void BodyStream::onRoom(std::function<void()> room) {
    const std::lock_guard lock(mutex_);
    room_ = std::move(room);
}

std::optional<std::string> BodyStream::take() {
    std::function<void()> room;
    std::string piece;
    {
        std::unique_lock lock(mutex_);
        // Pieces queued before end are still handed out in order before take reports none.
        arrived_.wait(lock, [&] { return abandoned_ || ended_ || !pieces_.empty(); });
        // Abandoning wins over everything, since it already cleared the queue.
        if (abandoned_) {
            throw Failure("The request's body did not arrive whole.");
        }
        if (pieces_.empty()) {
            return std::nullopt;
        }
        const bool wasFull = held_ >= mostHeld_;
        piece = std::move(pieces_.front());
        pieces_.pop_front();
        held_ -= piece.size();
        // Room is signalled only when held_ crosses back under the limit. With mostHeld_ 100,
        // taking 30 from 120 leaves 90 and runs room; taking 40 more, down to 50, does not.
        if (wasFull && held_ < mostHeld_) {
            room = room_;
        }
    }
    if (room) {
        room();
    }
    return piece;
}

NextPiece BodyStream::pieces() {
    // held keeps the last piece alive so the returned view stays valid until the next call. The
    // lambda keeps this, so the stream must outlive the writer's calls.
    return [this, held = std::string()]() mutable -> std::optional<std::string_view> {
        auto piece = take();
        if (!piece) {
            return std::nullopt;
        }
        held = std::move(*piece);
        return std::string_view(held);
    };
}

} // namespace tavelmoor
