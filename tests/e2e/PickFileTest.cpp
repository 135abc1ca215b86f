/*
 * Drives the file importer from a test: a pick asks the view's context for a file and records its
 * ending in a Pick, then the test waits for the GTK file chooser and checks it, before accepting a
 * file, cancelling, or destroying the window. The view's showPickFile flag and pickFileProps are
 * the state shared between the context's request and the chooser. A pick must be issued before
 * waitForChooser, since the chooser only appears for a pending pick.
 */
#include "Choosers.h"

namespace tavelmoor::testing {
namespace {

class PickFileTest : public WindowTest {
protected:
    // The file chooser that the importer shows, once it is on screen.
    static GtkWidget* waitForChooser() {
        GtkWidget* chooser = nullptr;
        // The lambda stores the widget it finds on each poll, so the found chooser outlives the
        // wait; if waitUntil gives up, chooser stays nullptr, which callers assert against.
        waitUntil([&] { return (chooser = shownFileChooser()) != nullptr; });
        return chooser;
    }

    // Matches the chooser's current filter against a throwaway GFileInfo carrying only a content
    // type and a display name; a chooser with no filter counts as offering nothing.
    static bool offers(GtkWidget* chooser, const char* contentType) {
        GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
        const auto info = GObjectRef<GFileInfo>::adopt(g_file_info_new());
        g_file_info_set_content_type(info.get(), contentType);
        g_file_info_set_display_name(info.get(), "file");
        return filter != nullptr && gtk_filter_match(GTK_FILTER(filter), info.get());
    }

    // How a pick ended: a completion appends an outcome and a cancellation bumps the count, so a
    // pick that ends once changes exactly one of them.
    struct Pick {
        int cancelled = 0;
        std::vector<Context::PickOutcome> completed;
    };

    static void pick(ContentView& view, const std::string& mimeType, Pick& into) {
        // Both callbacks capture `into` by reference, so the Pick must live until the pick has
        // ended; here it lives on the test's stack.
        view.context()->pickFile(mimeType, [&into](const Context::PickOutcome& outcome) { into.completed.push_back(outcome); },
                                 [&into] { ++into.cancelled; });
    }
};

TEST_F(PickFileTest, TheImporterOffersOneFileOfTheTypeAndGivesItsUrl) {
    ContentView& view = openWindow();
    const struct {
        const char* mimeType;
        const char* fileName;
        std::vector<const char*> offered;
        std::vector<const char*> refused;
    } cases[] = {
        {"image/*", "scan.png", {"image/png", "image/jpeg", "image/svg+xml"}, {"text/plain", "application/pdf"}},
        {"application/pdf", "report.pdf", {"application/pdf"}, {"image/png", "text/plain"}},
    };
    // All cases reuse the same window, so each case also checks that the importer shows again
    // after the previous pick completed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mimeType);
        const auto file = root() / c.fileName;
        writeFile(file, "bytes");
        Pick outcome;
        pick(view, c.mimeType, outcome);
        EXPECT_TRUE(view.showPickFile());
        GtkWidget* chooser = waitForChooser();
        ASSERT_NE(chooser, nullptr);
        // Over this window, one file at a time.
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(gtk_widget_get_root(view.widget())));
        EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
        for (const char* type : c.offered) {
            EXPECT_TRUE(offers(chooser, type)) << type;
        }
        for (const char* type : c.refused) {
            EXPECT_FALSE(offers(chooser, type)) << type;
        }

        chooseAndAccept(chooser, file);

        // Accepting is asynchronous, so the completion callback is awaited rather than checked at
        // once.
        ASSERT_TRUE(waitUntil([&] { return !outcome.completed.empty(); }));
        const auto chosen = GObjectRef<GFile>::adopt(g_file_new_for_path(file.c_str()));
        const GCharPtr uri{g_file_get_uri(chosen.get())};
        // The expected URL is GIO's URI for the written path, so the pick must give a URI, not a
        // bare path.
        EXPECT_EQ(outcome.completed.front().fileUrls, std::vector<std::string>{uri.get()});
        EXPECT_FALSE(outcome.completed.front().error.has_value());
        EXPECT_EQ(outcome.cancelled, 0);
        // Once completed the importer hides, but its props keep the last MIME type.
        EXPECT_FALSE(view.showPickFile());
        EXPECT_EQ(view.pickFileProps().mimeType, c.mimeType);
    }
}

TEST_F(PickFileTest, EveryPickEndsOnceAsACancellationWhenItIsNotCompleted) {
    ContentView& view = openWindow();
    Pick first;
    Pick second;
    Pick third;

    pick(view, "image/*", first);
    ASSERT_NE(waitForChooser(), nullptr);
    // A second pick while the first is open ends the first.
    pick(view, "application/pdf", second);
    // The first pick's cancellation is checked without waiting, so it must happen within the
    // second pickFile call.
    EXPECT_EQ(first.cancelled, 1);
    EXPECT_TRUE(view.showPickFile());
    EXPECT_EQ(view.pickFileProps().mimeType, "application/pdf");

    // The person cancels: the pick ends, and the importer's last props stay.
    GtkWidget* chooser = waitForChooser();
    ASSERT_NE(chooser, nullptr);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    EXPECT_TRUE(waitUntil([&] { return second.cancelled == 1; }));
    EXPECT_FALSE(view.showPickFile());
    EXPECT_EQ(view.pickFileProps().mimeType, "application/pdf");

    // The importer shows again for the next pick; closing the window ends that pick too.
    pick(view, "image/*", third);
    EXPECT_NE(waitForChooser(), nullptr);
    // Destroying every window, not answering the dialog, is what ends the third pick here.
    for (GtkWindow* window : windows()) {
        gtk_window_destroy(window);
    }
    EXPECT_TRUE(waitUntil([&] { return windows().empty(); }));
    EXPECT_EQ(third.cancelled, 1);

    // Each pick ended exactly once and none completed: one superseded, one cancelled, one ended by
    // closing the window.
    for (const Pick* p : {&first, &second, &third}) {
        EXPECT_TRUE(p->completed.empty());
        EXPECT_EQ(p->cancelled, 1);
    }
}

} // namespace
} // namespace tavelmoor::testing
