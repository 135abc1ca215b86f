/*
 * Checks that NavigationDecider cancels only URLs whose scheme is exactly lowercase "https:". It
 * hands each of them to the Context's openUrl once and allows every other URL, or none, without
 * opening anything. Once the Context is gone, https is still cancelled and nothing opens. A fresh
 * Context's default opener reports failure at once.
 */
#include "shell/NavigationDecider.h"

#include <gtest/gtest.h>

namespace tavelmoor::testing {
namespace {

using Policy = NavigationDecider::Policy;

TEST(NavigationDeciderTest, OnlyHttpsLeavesThePageAndReachesTheContextOnce) {
    const struct {
        std::optional<std::string> url;
        Policy policy;
    } cases[] = {
        {"https://example.com/terms", Policy::cancel},
        {"https:", Policy::cancel},
        {"app://tavelmoor", Policy::allow},
        {"http://127.0.0.1:8080/", Policy::allow},
        {"about:blank", Policy::allow},
        {"data:text/html,<p>x", Policy::allow},
        {"blob:https://example.com/0b4c", Policy::allow},
        {"file:///etc/hosts", Policy::allow},
        {"HTTPS://example.com/", Policy::allow}, // letter case counts
        {"httpsx://example.com/", Policy::allow},
        {"http s://example.com/", Policy::allow},
        {"https", Policy::allow}, // no scheme at all
        {"", Policy::allow},
        {std::nullopt, Policy::allow},
    };
    for (const auto& c : cases) {
        // Each case gets its own Context, so `opened` holds only that case's calls.
        const auto context = std::make_shared<Context>();
        std::vector<std::string> opened;
        // The opener must run within decidePolicy, since `opened` is checked right after it
        // returns.
        context->openUrl = [&](const std::string& url, const Context::OpenCompletion& completion) {
            opened.push_back(url);
            completion(false); // what the opener reports changes nothing
        };
        const NavigationDecider decider(context);
        const std::string label = c.url.value_or("(no URL)");
        EXPECT_EQ(decider.decidePolicy(c.url), c.policy) << label;
        if (c.policy == Policy::cancel) {
            // The URL reaches the opener once and exactly as given.
            EXPECT_EQ(opened, std::vector<std::string>{*c.url}) << label;
        } else {
            EXPECT_TRUE(opened.empty()) << label;
        }
    }
}

TEST(NavigationDeciderTest, HttpsIsCancelledWithNothingOpenedOnceTheContextIsGone) {
    auto context = std::make_shared<Context>();
    int opened = 0;
    context->openUrl = [&](const std::string&, const Context::OpenCompletion&) { ++opened; };
    const NavigationDecider decider(context);
    // The test held the only owner of the Context, so after this the decider has no Context to
    // reach. Https is still cancelled, and the count stays zero.
    context.reset();
    EXPECT_EQ(decider.decidePolicy("https://example.com/"), Policy::cancel);
    EXPECT_EQ(decider.decidePolicy("http://example.com/"), Policy::allow);
    EXPECT_EQ(opened, 0);
}

TEST(NavigationDeciderTest, BeforeTheViewIsOnScreenTheDefaultOpenerReportsFailure) {
    const auto context = std::make_shared<Context>();
    std::optional<bool> reported;
    // The default opener calls its completion before returning, with false, so `reported` is set
    // by the next line.
    context->openUrl("https://example.com/", [&](bool accepted) { reported = accepted; });
    EXPECT_EQ(reported, std::optional<bool>(false));
    // The decider's cancel does not depend on whether the open succeeded.
    EXPECT_EQ(NavigationDecider(context).decidePolicy("https://example.com/"), Policy::cancel);
}

} // namespace
} // namespace tavelmoor::testing
