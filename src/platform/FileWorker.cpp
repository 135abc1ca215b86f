#include "platform/FileWorker.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace tavelmoor::fileWorker {

namespace {

// The one key of the program's own upkeep: the page's keys name a window or a file, never this.
constexpr const char* upkeepKey = "upkeep";

// A thread started past the kept ones ends after this long with nothing to do, so that a burst of
// small pieces does not start and end a thread for each.
constexpr auto surplusThreadLinger = std::chrono::seconds(2);

OrderKeys distinct(OrderKeys keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

class Worker {
public:
    void handOver(const OrderKeys& keys, std::function<void()> work) {
        auto piece = std::make_unique<Piece>(Piece{0, distinct(keys), std::move(work)});
        const std::lock_guard lock(mutex_);
        piece->number = ++lastNumber_;
        unfinished_.insert(piece->number);
        if (piece->keys.empty()) {
            everyKey_.insert(piece->number);
        }
        for (const std::string& key : piece->keys) {
            lines_[key].push_back(piece->number);
        }
        if (mayStart(*piece)) {
            start(std::move(piece));
        } else {
            const auto number = piece->number;
            waiting_.emplace(number, std::move(piece));
        }
    }

    void waitUntilIdle() {
        std::unique_lock lock(mutex_);
        const auto last = lastNumber_;
        ended_.wait(lock, [&] { return unfinished_.empty() || *unfinished_.begin() > last; });
    }

private:
    struct Piece {
        std::uint64_t number;
        OrderKeys keys;
        std::function<void()> work;
    };

    // With the lock held: every earlier piece that `piece` keeps its order with has ended, and on each
    // of its keys it is the first of the pieces not yet ended.
    bool mayStart(const Piece& piece) const {
        if (piece.keys.empty()) {
            return *unfinished_.begin() == piece.number;
        }
        if (!everyKey_.empty() && *everyKey_.begin() < piece.number) {
            return false;
        }
        return std::all_of(piece.keys.begin(), piece.keys.end(),
                           [&](const std::string& key) { return lines_.at(key).front() == piece.number; });
    }

    // With the lock held.
    void start(std::unique_ptr<Piece> piece) {
        ready_.push_back(std::move(piece));
        if (ready_.size() > idle_ && threads_ < threadsAtMost) {
            try {
                std::thread([this] { serve(); }).detach();
                ++threads_;
                ++idle_;
            } catch (...) {
                // No thread to be had now: a running one takes the piece once its own has ended. With
                // none at all, the caller hears of it, as of any failure to hand work over.
                if (threads_ == 0) {
                    throw;
                }
            }
        }
        readyToTake_.notify_one();
    }

    // With the lock held: `piece` has ended, and what waited for it alone may start.
    void ended(const Piece& piece) {
        unfinished_.erase(piece.number);
        std::vector<std::uint64_t> candidates;
        if (piece.keys.empty()) {
            everyKey_.erase(piece.number);
            // Everything up to the next piece with no keys waited for this one.
            for (const auto& [number, waiting] : waiting_) {
                candidates.push_back(number);
                if (waiting->keys.empty()) {
                    break;
                }
            }
        }
        for (const std::string& key : piece.keys) {
            auto line = lines_.find(key);
            line->second.pop_front();
            if (line->second.empty()) {
                lines_.erase(line);
            } else {
                candidates.push_back(line->second.front());
            }
        }
        if (!everyKey_.empty()) {
            candidates.push_back(*everyKey_.begin());
        }
        std::sort(candidates.begin(), candidates.end());
        for (const std::uint64_t number : candidates) {
            const auto found = waiting_.find(number);
            if (found != waiting_.end() && mayStart(*found->second)) {
                auto piece = std::move(found->second);
                waiting_.erase(found);
                start(std::move(piece));
            }
        }
        ended_.notify_all();
    }

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (ready_.empty()) {
                if (threads_ <= threadsKept) {
                    readyToTake_.wait(lock);
                } else if (readyToTake_.wait_for(lock, surplusThreadLinger) == std::cv_status::timeout &&
                           ready_.empty() && threads_ > threadsKept) {
                    --threads_;
                    --idle_;
                    return;
                }
            }
            const std::unique_ptr<Piece> piece = std::move(ready_.front());
            ready_.pop_front();
            --idle_;
            lock.unlock();
            try {
                piece->work();
            } catch (...) {
                // The work's own failure; the thread goes on with the next.
            }
            // What the work holds goes before the work counts as ended, so that one waiting for the
            // end finds it released.
            piece->work = nullptr;
            lock.lock();
            ++idle_;
            ended(*piece);
        }
    }

    std::mutex mutex_;
    std::condition_variable readyToTake_;
    std::condition_variable ended_;
    // Pieces are numbered in the order handed over.
    std::uint64_t lastNumber_ = 0;
    // Every piece handed over and not yet ended, and those of them with no keys.
    std::set<std::uint64_t> unfinished_;
    std::set<std::uint64_t> everyKey_;
    // For each key, the pieces with it not yet ended, in the order handed over.
    std::unordered_map<std::string, std::deque<std::uint64_t>> lines_;
    std::map<std::uint64_t, std::unique_ptr<Piece>> waiting_;
    std::deque<std::unique_ptr<Piece>> ready_;
    std::size_t threads_ = 0;
    // Threads started or done with their piece that have not taken another.
    std::size_t idle_ = 0;
};

// Made on first use and kept for the life of the process: its threads wait for work until the
// process ends, so nothing may destroy it at exit. It starts no thread before work comes.
Worker& worker() {
    static auto* const shared = new Worker();
    return *shared;
}

// The continuations of work in flight, with the keys of their work. Touched only on the main thread.
// Never destroyed: one still waiting when the process ends holds a request of a web view, which is
// not released after the web view's libraries have shut down.
struct Pending {
    std::map<std::uint64_t, std::pair<OrderKeys, std::function<void(void*)>>> continuations;
    std::map<std::string, std::size_t> byKey;
    std::size_t withoutKeys = 0;
};

Pending& pending() {
    static auto* const kept = new Pending();
    return *kept;
}

} // namespace

void detail::handOver(const OrderKeys& keys, std::function<void()> work) {
    worker().handOver(keys, std::move(work));
}

std::uint64_t detail::keep(const OrderKeys& keys, std::function<void(void*)> continuation) {
    static std::uint64_t last = 0;
    OrderKeys counted = distinct(keys);
    if (counted.empty()) {
        ++pending().withoutKeys;
    }
    for (const std::string& key : counted) {
        ++pending().byKey[key];
    }
    pending().continuations.emplace(++last, std::make_pair(std::move(counted), std::move(continuation)));
    return last;
}

void detail::resume(std::uint64_t id, void* result) {
    auto& kept = pending();
    const auto found = kept.continuations.find(id);
    if (found == kept.continuations.end()) {
        return;
    }
    auto [keys, continuation] = std::move(found->second);
    kept.continuations.erase(found);
    if (keys.empty()) {
        --kept.withoutKeys;
    }
    for (const std::string& key : keys) {
        const auto count = kept.byKey.find(key);
        if (--count->second == 0) {
            kept.byKey.erase(count);
        }
    }
    continuation(result);
}

void submit(std::function<void()> work) {
    worker().handOver({upkeepKey}, std::move(work));
}

bool hasPendingWork(const OrderKeys& keys) {
    const auto& kept = pending();
    if (kept.continuations.empty()) {
        return false;
    }
    if (keys.empty() || kept.withoutKeys > 0) {
        return true;
    }
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return kept.byKey.contains(key); });
}

void waitUntilIdle() {
    worker().waitUntilIdle();
}

} // namespace tavelmoor::fileWorker
