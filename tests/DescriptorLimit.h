#pragma once

// A process with no descriptor left to open, for tests of what the program answers then.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tavelmoor::testing {

// The sanitizers' runtime checks a virtual call by writing the object through a pipe of its own: with
// no descriptor to be had, every such check fails, whatever the code does.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVELMOOR_TESTS_UNDER_SANITIZERS
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TAVELMOOR_TESTS_UNDER_SANITIZERS)
constexpr bool sanitizersNeedDescriptors = true;
#else
constexpr bool sanitizersNeedDescriptors = false;
#endif

// While it lives, this process can open no further descriptor: its soft limit is the lowest number
// that is free now.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp() {
        ::getrlimit(RLIMIT_NOFILE, &before_);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        rlimit lowered = before_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~DescriptorsUsedUp() { restore(); }
    void restore() { ::setrlimit(RLIMIT_NOFILE, &before_); }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

private:
    rlimit before_{};
};

} // namespace tavelmoor::testing
