#pragma once

// The one thread that reads and writes files for the page's requests, so that the main loop never
// waits on a large file. Work runs in the order it was handed over: an upload and a later read of the
// same file keep their order. Only the work crosses to the worker; what to do with its result stays
// on the main thread.

#include "platform/MainQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavelmoor::fileWorker {

// What a piece of work keeps its order with: work handed over through run() starts only after every
// earlier piece that shares one of its keys (say, the window that asked, the file it touches) has
// ended. Work that shares no key with earlier work need not wait for it.
using OrderKeys = std::vector<std::string>;

// Runs `work` on the worker thread (started on first use) after all work handed over before it.
// `work` holds only what any thread may use and destroy (paths, bytes, plain values), and catches what
// it means to report: work that throws is dropped.
void submit(std::function<void()> work);

namespace detail {
// Keeps `continuation` on the main thread under a new number, until resume() runs it once.
std::uint64_t keep(std::function<void(void*)> continuation);
void resume(std::uint64_t id, void* result);
} // namespace detail

// Runs `work` on the worker as submit() does, then `done` with its result in a later turn of the main
// loop, or `failed` when `work` threw (its request still gets an answer). `done` and `failed` never
// leave the main thread: they may hold main-thread objects. Call on the main thread.
template <typename T>
void run(const OrderKeys& keys, std::function<T()> work, std::function<void(T)> done, std::function<void()> failed) {
    (void)keys; // One thread keeps every order for now.
    const std::uint64_t id =
        detail::keep([done = std::move(done), failed = std::move(failed)](void* result) {
            if (result == nullptr) {
                failed();
                return;
            }
            done(std::move(*static_cast<T*>(result)));
        });
    submit([id, work = std::move(work)] {
        std::shared_ptr<T> result;
        try {
            result = std::make_shared<T>(work());
        } catch (...) {
            // No result: the main thread answers with `failed`.
        }
        mainQueue::post([id, result] { detail::resume(id, result.get()); });
    });
}

// Whether work handed over through run() with one of `keys` has yet to come back to the main thread.
// Call on the main thread.
bool hasPendingWork(const OrderKeys& keys);

// Waits until all work handed over before this call has run on the worker (at once when none ever
// was). Call on the main thread: at the program's end, so that no write handed over is cut short.
void waitUntilIdle();

} // namespace tavelmoor::fileWorker
