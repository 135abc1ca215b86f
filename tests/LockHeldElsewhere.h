#pragma once

// Another process that takes a file's lock (flock, as the preferences store does) and holds on to it,
// as a second start of the program stopped at a terminal would, until it is told to let go.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tavelmoor::testing {

class LockHeldElsewhere {
public:
    // Returns once the other process holds the lock of `path` (made when missing).
    explicit LockHeldElsewhere(const std::filesystem::path& path) {
        const std::string lockPath = path.string();
        int held[2] = {-1, -1};
        int letGo[2] = {-1, -1};
        if (::pipe2(held, O_CLOEXEC) != 0 || ::pipe2(letGo, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        holder_ = ::fork();
        if (holder_ < 0) {
            ADD_FAILURE() << "no process to hold the lock";
            for (const int end : {held[0], held[1], letGo[0], letGo[1]}) {
                ::close(end);
            }
            return;
        }
        if (holder_ == 0) {
            // Only calls that are safe in the child of a process with threads.
            ::close(held[0]);
            ::close(letGo[1]);
            const int lock = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
            const char taken = lock >= 0 && ::flock(lock, LOCK_EX) == 0 ? '1' : '0';
            [[maybe_unused]] const ssize_t told = ::write(held[1], &taken, 1);
            // Until the test closes its end, or ends.
            char nothing = 0;
            [[maybe_unused]] const ssize_t ended = ::read(letGo[0], &nothing, 1);
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(letGo[0]);
        letGo_ = letGo[1];
        char taken = 0;
        EXPECT_EQ(::read(held[0], &taken, 1), 1);
        EXPECT_EQ(taken, '1') << "the other process could not take the lock of " << lockPath;
        ::close(held[0]);
    }

    ~LockHeldElsewhere() { letGo(); }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

    // Returns once the other process has ended, and its lock with it.
    void letGo() {
        if (letGo_ >= 0) {
            ::close(letGo_);
            letGo_ = -1;
        }
        if (holder_ > 0) {
            int status = 0;
            EXPECT_EQ(::waitpid(holder_, &status, 0), holder_);
            holder_ = -1;
        }
    }

private:
    pid_t holder_ = -1;
    int letGo_ = -1;
};

} // namespace tavelmoor::testing
