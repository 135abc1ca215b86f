#include "WindowFixture.h"

#include "Choosers.h"
#include "TestOpener.h"

namespace tavelmoor::testing {
namespace {

using SampleAppTest = WindowTest;

// Opening a file starts this opener, whose mark shows what it was started with.
[[maybe_unused]] const auto* const testOpener = ::testing::AddGlobalTestEnvironment(new TestOpenerEnvironment);

// What a person does in the sample web application, through its own controls.
constexpr const char* pageHelpers = R"(
    const $ = (id) => document.getElementById(id);
    const until = (done) => new Promise((resolve, reject) => {
        const deadline = Date.now() + 20000;
        const look = () => done() ? resolve() : Date.now() > deadline ? reject(new Error("timed out")) : setTimeout(look, 10);
        look();
    });
    const names = () => [...$("prescription-rows").rows].map((row) => row.cells[2].textContent);
    await until(() => document.documentElement.dataset.started === "true");
)";

TEST_F(SampleAppTest, APersonKeepsAPreferenceAddsPrescriptionsAndPagesThroughThem) {
    ContentView& view = openWindow();
    EXPECT_EQ(runJson(view.page(), std::string(pageHelpers) + R"(
        $("doctor-name").value = "Dr. Rao";
        $("pref-form").requestSubmit();
        $("profile-id").value = "3";
        $("page-size").value = "2";
        $("profile-form").requestSubmit();
        await until(() => $("prescription-rows").rows.length === 0 && $("page-number").textContent === "page 1");
        for (const name of ["Asha", "Bilal", "Chen"]) {
            $("patient-name").value = name;
            $("patient-height").value = "70.3";
            $("add-form").requestSubmit();
            await until(() => names()[0] === name);
        }
        const firstPage = names();
        $("next-page").click();
        await until(() => $("page-number").textContent === "page 2");
        return {terms: $("terms-type").textContent, status: $("status").textContent, firstPage, secondPage: names(),
                more: !$("next-page").disabled};)"),
              nlohmann::json::parse(
                  R"({"terms":"default","status":"","firstPage":["Chen","Bilal"],"secondPage":["Asha"],"more":false})"));
    EXPECT_EQ(Prefs::defaults().stringForKey("doctorName"), std::optional<std::string>("Dr. Rao"));
    EXPECT_TRUE(std::filesystem::exists(root() / "data" / "tavelmoor" / "db-prescriptions-3.sqlite"));
}

TEST_F(SampleAppTest, APersonPicksAnImageSavesANoteAndOpensTheListOfPrescriptions) {
    namespace fs = std::filesystem;
    ContentView& view = openWindow();
    const fs::path picture = root() / "Pictures" / "rash photo.png";
    fs::create_directories(picture.parent_path());
    const auto pixels = GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2));
    gdk_pixbuf_fill(pixels.get(), 0xc0504dff);
    ASSERT_TRUE(gdk_pixbuf_save(pixels.get(), picture.c_str(), "png", nullptr, nullptr));

    // The pick waits for the person, so the click's script does not.
    EXPECT_EQ(run(view.page(), std::string(pageHelpers) + R"($("pick-image").click(); return null;)"), "null");
    GtkWidget* chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chooser = shownFileChooser()) != nullptr; }));
    chooseAndAccept(chooser, picture);
    EXPECT_EQ(runJson(view.page(), std::string(pageHelpers) + R"(
        const image = $("picked-image");
        await until(() => !image.hidden && image.complete && image.naturalWidth > 0);
        return {width: image.naturalWidth, height: image.naturalHeight, name: $("picked-name").textContent,
                status: $("status").textContent};)"),
              nlohmann::json::parse(R"({"width":3,"height":2,"name":"rash photo.png","status":""})"));

    EXPECT_EQ(runJson(view.page(), std::string(pageHelpers) + R"(
        $("note-text").value = "Review in two weeks";
        $("note-form").requestSubmit();
        await until(() => $("note-saved").textContent !== "");
        return {saved: $("note-saved").textContent, status: $("status").textContent};)"),
              nlohmann::json::parse(R"({"saved":"Saved as notes/note.txt in the data folder.","status":""})"));
    EXPECT_EQ(readFile(fs::path(websiteData()) / "notes" / "note.txt"), "Review in two weeks");

    const fs::path list = fs::path(Paths::temp()) / "prescriptions.txt";
    EXPECT_EQ(runJson(view.page(), std::string(pageHelpers) + R"(
        $("patient-name").value = "Asha";
        $("add-form").requestSubmit();
        await until(() => names()[0] === "Asha");
        $("open-list").click();
        await until(() => $("list-result").textContent !== "");
        return {result: $("list-result").textContent, status: $("status").textContent};)"),
              nlohmann::json::parse(R"({"result":"Opened.","status":""})"));
    EXPECT_NE(readFile(list).find("\tAsha\n"), std::string::npos) << readFile(list);
    EXPECT_TRUE(TestOpenerEnvironment::openedSoon(list));

    EXPECT_EQ(runJson(view.page(), std::string(pageHelpers) + R"(
        $("list-result").textContent = "";
        $("share-list").click();
        await until(() => $("list-result").textContent !== "");
        return {result: $("list-result").textContent, status: $("status").textContent};)"),
              nlohmann::json::parse(R"({"result":"Choose an application to share it with.","status":""})"));
    GtkWindow* appChooser = shownAppChooser();
    ASSERT_NE(appChooser, nullptr);
    gtk_dialog_response(GTK_DIALOG(appChooser), GTK_RESPONSE_CANCEL);
}

} // namespace
} // namespace tavelmoor::testing
