/*
 * Checks how the view handles navigations that the page starts, with links and forms created and
 * clicked by script. Https targets, whether a plain link, a new-window link or a form, go once to
 * the context's `openUrl` while the page stays where it was. Http targets load inside the view.
 * The last test swaps in a scripted browser as the desktop's https handler and checks the
 * completion of `performOpenUrl`.
 */
#include "WindowFixture.h"

#include <fstream>
#include <sys/stat.h>

namespace tavelmoor::testing {
namespace {

using NavigationTest = WindowTest;

// Follows a link (or submits a form) that the page makes, as a person would click it.
void follow(WebKitWebView* page, const std::string& how, const std::string& url) {
    // The URL is placed inside a JavaScript string literal as written, so it must not contain
    // quotes or backslashes.
    WindowTest::run(page, "const target = " + std::string("\"") + url + "\";\n" + how);
}

constexpr const char* plainLink =
    R"(const a = document.createElement("a"); a.href = target; document.body.append(a); a.click();)";
constexpr const char* linkToANewWindow =
    R"(const a = document.createElement("a"); a.href = target; a.target = "_blank"; document.body.append(a); a.click();)";
constexpr const char* formSubmission =
    R"(const f = document.createElement("form"); f.action = target; f.method = "get"; document.body.append(f); f.submit();)";

TEST_F(NavigationTest, AnHttpsLinkLeavesThePageWhereItWasAndOpensOutsideOnce) {
    ContentView& view = openWindow();
    std::vector<std::string> opened;
    // The replacement only records each URL and never calls the completion, so nothing leaves the
    // test.
    view.context()->openUrl = [&](const std::string& url, const Context::OpenCompletion&) { opened.push_back(url); };

    for (const char* how : {plainLink, linkToANewWindow, formSubmission}) {
        SCOPED_TRACE(how);
        opened.clear();
        follow(view.page(), how, "https://example.invalid/terms");
        EXPECT_TRUE(waitUntil([&] { return !opened.empty(); }));
        // A round trip through the page after the decision: still there, and nothing opened twice.
        EXPECT_EQ(run(view.page(), "return location.href"), R"("app://tavelmoor")");
        EXPECT_EQ(opened.size(), 1u);
        ASSERT_FALSE(opened.empty());
        // A prefix comparison, because the form submits with method "get" and may add a query to
        // the URL.
        EXPECT_EQ(opened.front().rfind("https://example.invalid/terms", 0), 0u) << opened.front();
    }
    // Following a "_blank" link opened no second window.
    EXPECT_EQ(windows().size(), 1u);
    EXPECT_EQ(uriOf(view.page()), "app://tavelmoor");
}

TEST_F(NavigationTest, AnHttpLinkOrFormNavigatesInTheView) {
    const ForeignSite site;
    ContentView& view = openWindow();
    int opened = 0;
    view.context()->openUrl = [&](const std::string&, const Context::OpenCompletion&) { ++opened; };

    for (const char* how : {plainLink, formSubmission}) {
        SCOPED_TRACE(how);
        // Goes back to the start page each round, since the previous round navigated away from it.
        load(view.page(), ContentView::startUrl());
        // Created before the click so that the load it starts is counted.
        LoadCounter loads(view.page());
        follow(view.page(), how, site.url() + "page");
        EXPECT_TRUE(loads.waitForLoad());
        EXPECT_EQ(uriOf(view.page()).rfind(site.url() + "page", 0), 0u) << uriOf(view.page());
        EXPECT_EQ(run(view.page(), R"(return document.getElementById("foreign").textContent)"), R"("A page elsewhere")");
    }
    // No http navigation went to `openUrl`.
    EXPECT_EQ(opened, 0);
}

// The view's own opener hands the link to the desktop's default handler of "https": here a stand-in
// browser, registered for this test's user, that writes down what it was asked to open.
TEST_F(NavigationTest, TheDesktopOpensHttpsLinksWithItsDefaultHandler) {
    // The test can only run if the user data folder that GLib reported is this test's own folder.
    if (std::filesystem::path(g_get_user_data_dir()) != root() / "data") {
        GTEST_SKIP() << "the desktop's folders were read for an earlier test of this process; run this test "
                        "in a process of its own, as CTest does";
    }
    const auto opened = root() / "opened.txt";
    const auto browser = root() / "browser.sh";
    // The script writes to ".part" and then renames it, so the wait below never reads a
    // half-written file.
    writeFile(browser, "#!/bin/sh\nprintf %s \"$1\" > " + opened.string() + ".part && mv " + opened.string() +
                           ".part " + opened.string() + "\n");
    chmod(browser.c_str(), 0755);
    std::filesystem::create_directories(root() / "data" / "applications");
    writeFile(root() / "data" / "applications" / "tavelmoor-test-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + browser.string() +
                  " %u\nMimeType=x-scheme-handler/https;\n");
    // A mimeapps.list in XDG_CONFIG_HOME makes the scripted browser the default for https.
    writeFile(root() / "config" / "mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=tavelmoor-test-browser.desktop\n");

    ContentView& view = openWindow();
    follow(view.page(), plainLink, "https://example.invalid/leaflet");
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(opened); }));
    EXPECT_EQ(readFile(opened), "https://example.invalid/leaflet");
    EXPECT_EQ(uriOf(view.page()), "app://tavelmoor");

    // The completion reports whether the desktop took the URL.
    std::optional<bool> taken;
    std::optional<bool> refused;
    view.performOpenUrl("https://example.invalid/again", [&](bool ok) { taken = ok; });
    // A scheme that no application handles should report false.
    view.performOpenUrl("x-tavelmoor-nothing-opens-this:1", [&](bool ok) { refused = ok; });
    EXPECT_TRUE(waitUntil([&] { return taken.has_value() && refused.has_value(); }));
    EXPECT_EQ(taken, std::optional<bool>(true));
    EXPECT_EQ(refused, std::optional<bool>(false));
}

} // namespace
} // namespace tavelmoor::testing
