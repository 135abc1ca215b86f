#pragma once

// The threads that read and write files for the page's requests, so that the main loop never waits on
// a large file. Work keeps the order it was handed over in wherever it shares a key with other work:
// an upload and a later read of the same file keep their order, while one window's slow upload does
// not hold another window's read. Only the work crosses to the worker; what to do with its result
// stays on the main thread.

#include "platform/MainQueue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavelmoor::fileWorker {

// What a piece of work keeps its order with: work handed over through run() starts only after every
// earlier piece that shares one of its keys (say, the window that asked, the file it touches) has
// ended, and pieces of one key start in the order they were handed over, even when one of them also
// waits for another key. Work that shares no key with earlier work need not wait for it.
//
// Work with no keys names nothing it touches, so it may touch anything: it keeps its order with all
// work, starting after everything handed over before it has ended and holding everything handed over
// after it.
using OrderKeys = std::vector<std::string>;

// Threads that wait for work once started: file work goes to one disk, which a few writers at once
// keep busy and more do not make faster, and a few let a slow upload or two run beside the small
// reads of other windows.
inline constexpr std::size_t threadsKept = 4;
// An upload runs as long as its body takes to arrive, holding its thread meanwhile. When every thread
// holds work and more could start, the worker starts another (which ends after a while with nothing
// to do), so the uploads of one window do not hold the requests of every other. Up to this many, so that
// a page sending uploads by the hundred does not make a thread for each; past it, work waits for a
// thread to end its piece, which every running upload does, since the main loop feeds its body
// whatever the worker does.
inline constexpr std::size_t threadsAtMost = 16;

// Runs `work` on the worker (started on first use) after all work handed over through submit() before
// it. For the program's own upkeep (the tidying of its folders), which is safe beside the page's reads
// and writes, so that it neither waits for nor holds them. `work` holds only what any thread may use
// and destroy (paths, bytes, plain values), and catches what it means to report: work that throws is
// dropped.
void submit(std::function<void()> work);

namespace detail {
// Runs `work` on the worker in the order that `keys` give it.
void handOver(const OrderKeys& keys, std::function<void()> work);
// Keeps `continuation` on the main thread under a new number, until resume() runs it once; until then
// hasPendingWork() counts it under `keys`.
std::uint64_t keep(const OrderKeys& keys, std::function<void(void*)> continuation);
void resume(std::uint64_t id, void* result);
} // namespace detail

// Runs `work` on the worker in the order that `keys` give it, then `done` with its result in a later
// turn of the main loop, or `failed` when `work` threw (its request still gets an answer). `done` and
// `failed` never leave the main thread: they may hold main-thread objects. Call on the main thread.
template <typename T>
void run(const OrderKeys& keys, std::function<T()> work, std::function<void(T)> done, std::function<void()> failed) {
    const std::uint64_t id =
        detail::keep(keys, [done = std::move(done), failed = std::move(failed)](void* result) {
            if (result == nullptr) {
                failed();
                return;
            }
            done(std::move(*static_cast<T*>(result)));
        });
    detail::handOver(keys, [id, work = std::move(work)] {
        std::shared_ptr<T> result;
        try {
            result = std::make_shared<T>(work());
        } catch (...) {
            // No result: the main thread answers with `failed`.
        }
        mainQueue::post([id, result] { detail::resume(id, result.get()); });
    });
}

// Whether work handed over through run() that a piece with `keys` would keep its order with has yet to
// come back to the main thread: work sharing one of `keys`, or work with no keys; with no keys, any
// work. Call on the main thread.
bool hasPendingWork(const OrderKeys& keys);

// Waits until all work handed over before this call has ended on the worker (at once when none ever
// was). Call on the main thread: at the program's end, so that no write handed over is cut short.
void waitUntilIdle();

} // namespace tavelmoor::fileWorker
