#include "platform/GuardMark.h"

#include <gtest/gtest.h>

namespace tavelmoor::guardMark {
namespace {

// A signed mark vouches, under the secret that signed it, for what it says of its body; anything else
// about it, changed, vouches for nothing.
TEST(GuardMarkTest, OnlyAMarkSignedWithTheSecretVouchesAndForWhatItSays) {
    const std::string secret = "run secret";
    const std::string bytes = signedMark(secret, "0a1b", false);
    const std::string empty = signedMark(secret, "0a1b", true);
    ASSERT_TRUE(verified(secret, bytes));
    EXPECT_EQ(verified(secret, bytes)->mark, "0a1b");
    EXPECT_FALSE(verified(secret, bytes)->empty);
    ASSERT_TRUE(verified(secret, empty));
    EXPECT_EQ(verified(secret, empty)->mark, "0a1b");
    EXPECT_TRUE(verified(secret, empty)->empty);

    const std::string signature = bytes.substr(bytes.rfind('.') + 1);
    for (const std::string& forged : {
             signedMark("another secret", "0a1b", false),             // another run's
             "0a1b.empty." + signature,                               // the flag added to a mark signed without it
             empty.substr(0, empty.rfind('.')) + "." + signature,     // ... or with the other's signature
             "0a1c." + signature,                                     // another mark
             bytes.substr(0, bytes.size() - 1),                        // a signature cut short
             bytes + "0",                                              // or made longer
             std::string("0a1b"),                                      // none
             "." + signature,                                          // no mark
             std::string(),
         }) {
        EXPECT_FALSE(verified(secret, forged)) << forged;
    }
}

// A mark is taken once, with its flag; the oldest are forgotten past the set's size.
TEST(GuardMarkTest, AMarkSetGivesEachMarkOnceAndForgetsTheOldest) {
    MarkSet marks(2);
    EXPECT_TRUE(marks.add("a", true));
    EXPECT_FALSE(marks.add("a"));
    EXPECT_TRUE(marks.add("b"));
    EXPECT_TRUE(marks.add("c"));
    EXPECT_EQ(marks.take("a"), std::nullopt);
    EXPECT_EQ(marks.take("b"), false);
    EXPECT_EQ(marks.take("b"), std::nullopt);
    EXPECT_TRUE(marks.add("d", true));
    EXPECT_EQ(marks.take("d"), true);
}

} // namespace
} // namespace tavelmoor::guardMark
