#include "platform/FileLock.h"

#include <sys/file.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

namespace tavelmoor::fileLock {

namespace {

using Clock = std::chrono::steady_clock;

// When every wait ends at the latest, as a count of the steady clock; the largest count while the
// program is not ending.
std::atomic<Clock::rep> endOfAllWaits{Clock::duration::max().count()};

// The pause between tries grows from this to pauseAtMost: a lock that a process of the program holds
// goes within milliseconds, and one held longer need not be asked for hundreds of times a second.
constexpr auto firstPause = std::chrono::milliseconds(1);
constexpr auto pauseAtMost = std::chrono::milliseconds(50);

} // namespace

int lockExclusively(int fd, std::chrono::milliseconds wait) {
    const Clock::time_point ownEnd = Clock::now() + wait;
    auto pause = std::chrono::duration_cast<Clock::duration>(firstPause);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return errno;
        }
        const Clock::time_point end =
            std::min(ownEnd, Clock::time_point(Clock::duration(endOfAllWaits.load(std::memory_order_relaxed))));
        const Clock::time_point now = Clock::now();
        if (now >= end) {
            return EWOULDBLOCK;
        }
        std::this_thread::sleep_for(std::min(pause, end - now));
        pause = std::min(pause * 2, std::chrono::duration_cast<Clock::duration>(pauseAtMost));
    }
}

void programEnding() {
    const Clock::rep end = (Clock::now() + longestWait).time_since_epoch().count();
    // A second call does not move the end later.
    Clock::rep current = endOfAllWaits.load();
    while (end < current && !endOfAllWaits.compare_exchange_weak(current, end)) {
    }
}

} // namespace tavelmoor::fileLock
