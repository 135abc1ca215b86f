#include "platform/FileWorker.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace tavelmoor::fileWorker {

namespace {

class Worker {
public:
    Worker() { std::thread([this] { run(); }).detach(); }

    void submit(std::function<void()> work) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
            ++submitted_;
        }
        wake_.notify_all();
    }

    void waitUntilIdle() {
        std::unique_lock lock(mutex_);
        const auto target = submitted_;
        wake_.wait(lock, [&] { return finished_ >= target; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            try {
                work();
            } catch (...) {
                // The work's own failure; the thread goes on with the next.
            }
            work = nullptr;
            lock.lock();
            ++finished_;
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    unsigned long long submitted_ = 0;
    unsigned long long finished_ = 0;
};

// Made on first use and kept for the life of the process: its thread waits for work until the
// process ends, so nothing may destroy it at exit.
Worker*& sharedWorker() {
    static Worker* shared = nullptr;
    return shared;
}

Worker& worker() {
    if (sharedWorker() == nullptr) {
        sharedWorker() = new Worker();
    }
    return *sharedWorker();
}

// The continuations of work in flight. Touched only on the main thread. Never destroyed: one still
// waiting when the process ends holds a request of a web view, which is not released after the web
// view's libraries have shut down.
std::map<std::uint64_t, std::function<void(void*)>>& continuations() {
    static auto* const kept = new std::map<std::uint64_t, std::function<void(void*)>>();
    return *kept;
}

} // namespace

std::uint64_t detail::keep(std::function<void(void*)> continuation) {
    static std::uint64_t last = 0;
    continuations().emplace(++last, std::move(continuation));
    return last;
}

void detail::resume(std::uint64_t id, void* result) {
    const auto found = continuations().find(id);
    if (found == continuations().end()) {
        return;
    }
    const auto continuation = std::move(found->second);
    continuations().erase(found);
    continuation(result);
}

void submit(std::function<void()> work) {
    worker().submit(std::move(work));
}

bool hasPendingWork(const OrderKeys& /*keys*/) {
    return !continuations().empty();
}

void waitUntilIdle() {
    if (sharedWorker() != nullptr) {
        sharedWorker()->waitUntilIdle();
    }
}

} // namespace tavelmoor::fileWorker
