#include "WindowFixture.h"

#include "bridge/Handlers.h"
#include "storage/Prefs.h"

namespace tavelmoor::testing {
namespace {

TEST_F(WindowTest, TheFirstLoadIsTheAppsOriginWithAnEmptyPath) {
    ContentView& view = openWindow();
    // The request of the page's main resource: the origin itself, no path.
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view.page());
    ASSERT_NE(resource, nullptr);
    EXPECT_STREQ(webkit_web_resource_get_uri(resource), "app://tavelmoor");
    EXPECT_EQ(mainStatus(view.page()), 200u);
    EXPECT_EQ(run(view.page(), "return [location.href, document.title]"), R"(["app://tavelmoor","Tavelmoor"])");
    // The web view is the window's whole content.
    EXPECT_EQ(gtk_window_get_child(windows().front()), view.widget());
}

// The virtual screen is 1280x1024 with no panel: the window opens at its full working size, not at
// GTK's 200x200 for a window that asks for none, and says whose it is.
TEST_F(WindowTest, TheWindowOpensAtAWorkingSizeUnderTheProgramsName) {
    ContentView& view = openWindow();
    GtkWindow* window = windows().front();
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(window, &width, &height);
    EXPECT_EQ(width, 1200);
    EXPECT_EQ(height, 800);
    EXPECT_TRUE(waitUntil([&] { return gtk_widget_get_width(view.widget()) == 1200; }))
        << gtk_widget_get_width(view.widget());
    EXPECT_EQ(gtk_widget_get_height(view.widget()), 800);
    EXPECT_STREQ(gtk_window_get_title(window), "Tavelmoor");
    EXPECT_STREQ(g_get_application_name(), "Tavelmoor");
}

TEST_F(WindowTest, TheContextReachesTheViewOnceItIsOnScreen) {
    const auto view = ContentView::create();
    const auto& context = view->context();

    // Not on screen yet: the defaults answer at once, and nothing is shown or opened.
    int cancelled = 0;
    std::optional<bool> accepted;
    context->pickFile("image/*", [](const Context::PickOutcome&) { ADD_FAILURE() << "no pick can complete"; },
                      [&] { ++cancelled; });
    context->openUrl("https://example.invalid/", [&](bool ok) { accepted = ok; });
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(accepted, std::optional<bool>(false));
    EXPECT_FALSE(view->showPickFile());

    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), view->widget());
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(waitUntil([&] { return gtk_widget_get_mapped(view->widget()); }));

    // On screen: the view's own picker answers (here: a type that it cannot offer fails the pick).
    std::optional<Context::PickOutcome> outcome;
    context->pickFile("application/x-no-such-type", [&](const Context::PickOutcome& o) { outcome = o; },
                      [&] { ++cancelled; });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->error.has_value());
    EXPECT_EQ(cancelled, 1);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(WindowTest, EveryActivationOpensAWindowWithAContextAndPageOfItsOwn) {
    ContentView& first = openWindow();
    ContentView& second = openWindow();
    ASSERT_EQ(windows().size(), 2u);
    EXPECT_NE(first.context().get(), second.context().get());
    EXPECT_NE(first.page(), second.page());
    EXPECT_NE(webkit_web_view_get_user_content_manager(first.page()),
              webkit_web_view_get_user_content_manager(second.page()));

    // Preferences belong to the process: what one window's page keeps, the other's reads.
    EXPECT_EQ(run(first.page(), R"(return await post("SetPref", {key: "locale", value: "en-IN"}))"), "null");
    EXPECT_EQ(run(second.page(), R"(return await post("GetPref", {key: "locale"}))"), R"("en-IN")");

    // Each window's links reach its own Context only.
    std::vector<std::string> openedByFirst;
    std::vector<std::string> openedBySecond;
    first.context()->openUrl = [&](const std::string& url, const Context::OpenCompletion&) { openedByFirst.push_back(url); };
    second.context()->openUrl = [&](const std::string& url, const Context::OpenCompletion&) { openedBySecond.push_back(url); };
    run(second.page(), R"(const a = document.createElement("a"); a.href = "https://example.invalid/second";
                          document.body.append(a); a.click();)");
    EXPECT_TRUE(waitUntil([&] { return !openedBySecond.empty(); }));
    EXPECT_TRUE(openedByFirst.empty());
}

TEST_F(WindowTest, StartingTheProgramAgainOpensAnotherWindowInTheRunningOne) {
    openWindow();
    const auto first = windows();
    GError* error = nullptr;
    const char* argv[] = {TAVELMOOR_EXECUTABLE, nullptr};
    const auto second = GObjectRef<GSubprocess>::adopt(g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_NONE, &error));
    const GErrorPtr failed(error);
    ASSERT_FALSE(failed) << failed->message;

    // The second start hands its activation to this process and ends. A process's start can take long
    // on a busy machine under the sanitizers.
    GtkWindow* opened = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (opened = newWindowSince(first)) != nullptr; }, 120s));
    ContentView* view = TavelmoorApp::contentViewOf(opened);
    ASSERT_NE(view, nullptr);
    LoadCounter loads(view->page());
    bool exited = false;
    g_subprocess_wait_async(
        second.get(), nullptr, [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; }, &exited);
    if (!waitUntil([&] { return exited; }, 120s)) {
        ADD_FAILURE() << "the second start did not end";
        g_subprocess_force_exit(second.get());
        waitUntil([&] { return exited; });
    }
    EXPECT_TRUE(g_subprocess_get_successful(second.get()));
    EXPECT_TRUE(waitUntil([&] { return loads.finished() > 0; }));
    EXPECT_EQ(windows().size(), 2u);
}

TEST_F(WindowTest, EveryHandlerIsReachableFromThePageWorldAndNoneFromAnother) {
    ContentView& view = openWindow();
    std::string names = "[";
    const HandlerTable handlers = makeHandlers(view.context());
    for (const auto& [name, handler] : handlers.entries()) {
        names += (names.size() > 1 ? ",\"" : "\"") + name + "\"";
    }
    names += "]";
    const std::string probe = "return " + names + ".map((name) => typeof window.webkit?.messageHandlers?.[name])";
    const std::string inPage = run(view.page(), probe);
    const std::string elsewhere = run(view.page(), probe, "elsewhere");
    EXPECT_EQ(inPage.find("undefined"), std::string::npos) << inPage;
    EXPECT_EQ(elsewhere.find("object"), std::string::npos) << elsewhere;
}

} // namespace
} // namespace tavelmoor::testing
