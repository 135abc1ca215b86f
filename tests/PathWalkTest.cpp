#include "storage/PathWalk.h"

#include <gtest/gtest.h>

#include <string>

namespace tavelmoor::testing {
namespace {

TEST(PathWalkTest, APathStaysInsideUnlessSomeStepClimbsAboveTheFolder) {
    const struct {
        std::string path;
        bool inside;
    } cases[] = {
        {"", true},
        {"/", true},
        {"//", true},
        {".", true},
        {"/./", true},
        {"a/b/c.txt", true},
        {"/a//b/", true},
        {"a/..", true},              // back to the folder itself
        {"a/../b", true},            // down and back up
        {"a/b/../../c", true},
        {"a/./../.", true},
        {"...", true},               // a name, not a step up
        {"..a/x", true},
        {"a/..../b", true},
        {"..\\x", true},             // a backslash is part of a name here
        {"..", false},
        {"/..", false},
        {"../", false},
        {"./..", false},
        {"//..//x", false},
        {"a/../..", false},
        {"a/../../a", false},         // comes back, but went above on the way
        {"a/b/../../../c", false},
        {"a//..//..//b", false},
        {std::string("..\0/x", 5), false},   // the file system would read ".." only
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(staysInsideFolder(c.path), c.inside) << "path: " << c.path;
    }
}

} // namespace
} // namespace tavelmoor::testing
