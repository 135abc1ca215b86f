/*
 * Drives the page's file messages end to end in a real window. It covers "PickFile" through the
 * GTK file chooser, reads of the picked file through the "url" host, "Directory", uploads to the
 * "temp-file" host, and "FileActions" show and share. Each test runs script in the page with
 * `run`, answers the dialogs as a person would, and compares the JSON text that the script
 * returns. Replies compare as {"value":…} or {"error":…}.
 */
#include "WindowFixture.h"

#include "Choosers.h"

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;

class FileMessagesTest : public WindowTest {
protected:
    // Polls until a file chooser is shown; gives null when none appears while `waitUntil` waits.
    static GtkWidget* waitForChooser() {
        GtkWidget* chooser = nullptr;
        waitUntil([&] { return (chooser = shownFileChooser()) != nullptr; });
        return chooser;
    }

    // Starts a "PickFile" in the page without waiting for its reply, which `pickReply` then awaits.
    static void startPick(WebKitWebView* page, const char* mimeType) {
        // The pending reply is kept in window.picked and the script returns null at once, so `run`
        // is not held up while the chooser waits for the test to answer it.
        EXPECT_EQ(run(page, std::string("window.picked = settle(post(\"PickFile\", {mimeType: \"") + mimeType +
                                "\"})); return null;"),
                  "null");
    }

    // Awaits the reply that `startPick` left pending, once the chooser has been answered.
    static std::string pickReply(WebKitWebView* page) { return run(page, "return await window.picked;"); }

    // Reads a URL through the "url" host from the page: its bytes, or the status that refused it.
    static constexpr const char* readThroughUrlHost = R"(
        const read = async (url) => {
            try {
                const response = await fetch("app://url?url=" + encodeURIComponent(url));
                return response.ok ? {bytes: [...new Uint8Array(await response.arrayBuffer())]} : {status: response.status};
            } catch (e) {
                return {refused: String(e)};
            }
        };
    )";
};

// The file holds every byte value from 0 to 255 after its header, so any change made to the bytes
// on the way through would show.
TEST_F(FileMessagesTest, APickedFileIsReadOnceThroughTheUrlHost) {
    ContentView& view = openWindow();
    const fs::path picked = root() / "Pictures" / "chest x-ray.png";
    fs::create_directories(picked.parent_path());
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<char>(i));
    }
    writeFile(picked, "\x89PNG\r\n\x1a\n" + bytes);

    startPick(view.page(), "image/*");
    GtkWidget* chooser = waitForChooser();
    ASSERT_NE(chooser, nullptr);
    chooseAndAccept(chooser, picked);
    // The reply's value is the file URI as GLib spells it, with the space in "chest x-ray.png"
    // written as %20.
    const auto uri = GCharPtr{g_filename_to_uri(picked.c_str(), nullptr, nullptr)};
    EXPECT_EQ(pickReply(view.page()), std::string(R"({"value":")") + uri.get() + "\"}");

    std::string expectedBytes;
    // Built as decimal numbers joined by commas, the way JSON prints the byte array.
    for (const unsigned char byte : readFile(picked)) {
        expectedBytes += (expectedBytes.empty() ? "" : ",") + std::to_string(byte);
    }
    // The same URL read twice: the first read returns the bytes and the second gets 403, so a pick
    // allows one read.
    EXPECT_EQ(run(view.page(), std::string(readThroughUrlHost) + R"(
        const url = (await window.picked).value;
        const first = await read(url);
        return [first.bytes, await read(url)];)"),
              "[[" + expectedBytes + R"(],{"status":403}])");
}

TEST_F(FileMessagesTest, APickThatIsCancelledOrCannotBeShownRepliesNull) {
    ContentView& view = openWindow();
    startPick(view.page(), "application/pdf");
    GtkWidget* chooser = waitForChooser();
    ASSERT_NE(chooser, nullptr);
    // A cancelled chooser replies null rather than an error.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(pickReply(view.page()), R"({"value":null})");

    // A second pick while one is open ends the first as cancelled.
    startPick(view.page(), "image/*");
    ASSERT_NE(waitForChooser(), nullptr);
    // The second post settles the first pick with null, and its own pending reply replaces
    // window.picked.
    EXPECT_EQ(run(view.page(), R"(const first = window.picked;
        window.picked = settle(post("PickFile", {mimeType: "image/*"}));
        return await first;)"),
              R"({"value":null})");
    // This is the chooser of the second pick, which is still open.
    chooser = waitForChooser();
    ASSERT_NE(chooser, nullptr);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(pickReply(view.page()), R"({"value":null})");

    // A type that no chooser can offer fails at once, and shows nothing.
    EXPECT_EQ(run(view.page(), R"(return await settle(post("PickFile", {mimeType: "no/such-type"}));)"),
              R"({"error":"No file type is known for the MIME type: no/such-type"})");
    // Checked right after the failed post, so no chooser was opened for it.
    EXPECT_EQ(shownFileChooser(), nullptr);
}

// The view is created and loaded but never placed in a window, so it is not mapped; a pick then
// replies null and opens no chooser.
TEST_F(FileMessagesTest, APickBeforeTheViewHasAppearedRepliesNull) {
    const auto view = ContentView::create();
    LoadCounter loads(view->page());
    ASSERT_TRUE(loads.waitForLoad());
    EXPECT_FALSE(gtk_widget_get_mapped(view->widget()));
    EXPECT_EQ(run(view->page(), R"(return await settle(post("PickFile", {mimeType: "image/*"}));)"),
              R"({"value":null})");
    EXPECT_EQ(shownFileChooser(), nullptr);
}

TEST_F(FileMessagesTest, AFolderMadeByDirectoryTakesADataFileThatThenExists) {
    ContentView& view = openWindow();
    // The data file does not exist before mkdirs, the POST into the new folder returns 200, and
    // afterwards both the file and the folder count as existing.
    EXPECT_EQ(run(view.page(), R"(
        const exists = (path) => post("Directory", {action: "file-exists", path});
        const before = await exists("visits/2026/notes.json");
        await post("Directory", {action: "mkdirs", path: "visits/2026"});
        const written = await fetch("app://website-data/visits/2026/notes.json", {method: "POST", body: '{"bp":"120/80"}'});
        return [before, written.status, await exists("visits/2026/notes.json"), await exists("visits/2026")];)"),
              "[false,200,true,true]");
    // The website-data host writes into the folder returned by `websiteData()` on disk.
    EXPECT_EQ(readFile(fs::path(websiteData()) / "visits" / "2026" / "notes.json"), R"({"bp":"120/80"})");
}

TEST_F(FileMessagesTest, FileActionsOpenAndShareTheUploadedTemporaryFile) {
    ContentView& view = openWindow();
    // Showing a file that was never uploaded replies false, but a name that contains ".." is an
    // error.
    EXPECT_EQ(run(view.page(), R"(return await settle(post("FileActions", {action: "show", tempFileName: "never-uploaded.pdf"}));)"),
              R"({"value":false})");
    EXPECT_EQ(run(view.page(), R"(return await settle(post("FileActions", {action: "show", tempFileName: "../escape.pdf"}));)"),
              R"({"error":"The file name leaves the temporary folder: ../escape.pdf"})");

    // The chooser of "share" comes over the application's active window, here the second one, whichever
    // page asks; a file that is not there is offered all the same.
    ContentView& second = openWindow();
    // The window opened last is the active one.
    GtkWindow* active = gtk_application_get_active_window(application());
    EXPECT_EQ(active, GTK_WINDOW(gtk_widget_get_root(second.widget())));
    EXPECT_EQ(run(view.page(), R"(
        const uploaded = await fetch("app://temp-file/prescription.pdf", {method: "POST", body: "%PDF-1.4"});
        return uploaded.status;)"),
              "200");
    // The missing file is shared all the same: the reply is true and the chooser appears.
    for (const char* tempFileName : {"prescription.pdf", "never-uploaded.pdf"}) {
        SCOPED_TRACE(tempFileName);
        EXPECT_EQ(run(view.page(), std::string(R"(return await post("FileActions", {action: "share", tempFileName: ")") +
                                       tempFileName + "\"});"),
                  "true");
        GtkWindow* appChooser = shownAppChooser();
        ASSERT_NE(appChooser, nullptr);
        // The chooser belongs to the active second window, not the window of the page that asked.
        EXPECT_EQ(gtk_window_get_transient_for(appChooser), active);
        gtk_dialog_response(GTK_DIALOG(appChooser), GTK_RESPONSE_CANCEL);
        // Waits for the chooser to close, so the next round cannot find this one still open.
        EXPECT_TRUE(waitUntil([] { return shownAppChooser() == nullptr; }));
    }
}

} // namespace
} // namespace tavelmoor::testing
