/*
 * Drives the sample web application in a window through its own controls, then checks both what
 * the page shows and what reached the disk. Each step joins pageHelpers, which first waits for the
 * page's started flag, to a script of clicks and form submits; runJson runs it in the page and the
 * returned object is compared with an expected JSON value. Checks outside the page read the data
 * folder directly: prescriptionsFiles lists the profile databases, prescriptionRows reads one
 * through SQLite, and readFile reads notes and lists. Native dialogs are answered through the
 * chooser helpers, and the global opener environment records which file an "open" started.
 */
#include "WindowFixture.h"

#include "Choosers.h"
#include "TestOpener.h"

#include <sqlite3.h>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;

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
    const doctors = () => [...$("profile-rows").rows].map((row) => row.cells[1].textContent);
    const chosenRows = () => [...$("profile-rows").rows].filter((row) => row.hasAttribute("aria-current"))
        .map((row) => row.cells[1].textContent);
    const suggestions = () => [...$("drug-suggestions").options].map((option) => option.value);
    const chosen = () => $("chosen-profile").textContent;
    await until(() => document.documentElement.dataset.started === "true");
)";

// The names of the prescriptions database files in the data folder.
std::vector<std::string> prescriptionsFiles(const fs::path& folder) {
    // Only names with the database prefix count, so other files in the data folder, such as notes,
    // are skipped.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("db-prescriptions-")) {
            found.push_back(name);
        }
    }
    // directory_iterator gives no fixed order; sorting by string makes the comparison stable, and
    // with one to six profiles it also matches numeric order.
    std::sort(found.begin(), found.end());
    return found;
}

// "patient:drugs" of every prescription in a database file, in the order they were added.
std::string prescriptionRows(const fs::path& file) {
    // Opened read-only, so reading the database can never create or change it; a failed open is
    // reported but the function goes on.
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << file;
    // The handle is closed on every return, including the "unreadable" one; SQLite can hand back a
    // handle even when the open fails.
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
    sqlite3_stmt* rawStatement = nullptr;
    // The inner ORDER BY id keeps insertion order, and group_concat joins each "name:drugs" pair
    // with ';' into one row.
    sqlite3_prepare_v2(db.get(),
                       "SELECT group_concat(patient_name || ':' || drugs, ';') FROM (SELECT * FROM prescriptions ORDER BY id)",
                       -1, &rawStatement, nullptr);
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(rawStatement, sqlite3_finalize);
    // An aggregate query always yields one row, so "unreadable" only means the statement could not
    // be prepared or stepped.
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
        return "unreadable";
    }
    const unsigned char* text = sqlite3_column_text(statement.get(), 0);
    // With no prescriptions, group_concat gives NULL, which comes back here as an empty string.
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

TEST_F(SampleAppTest, APersonAddsProfilesChoosesOneAndKeepsItsPrescriptionsWithSuggestedDrugs) {
    ContentView& view = openWindow();
    const fs::path dataFolder = root() / "data" / "tavelmoor";

    // A first start: no profile yet, so no prescriptions are asked for, and the default names are offered.
    EXPECT_EQ(runJson(view.page(), std::string(pageHelpers) + R"(
        return {terms: $("terms-type").textContent, doctors: doctors(), chosen: chosen(),
                hidden: $("profile-prescriptions").hidden, suggestions: suggestions()};)"),
              nlohmann::json::parse(R"({"terms":"default","doctors":[],"chosen":"Choose a profile to see its prescriptions.",
                  "hidden":true,"suggestions":["Paracetamol 500 mg","Omeprazole 20 mg","Ibuprofen 400 mg",
                  "Cetirizine 10 mg","Amoxicillin 500 mg"]})"));
    // Before any profile exists, the page has asked for no prescriptions, so no database file has
    // been made.
    EXPECT_EQ(prescriptionsFiles(dataFolder), std::vector<std::string>{});

    // Six profiles with five to a page put only Dr. Novak on page 2, and he is marked as chosen
    // there because the newest profile is chosen at once. Dr. Chen's three prescriptions, two to a
    // page and newest first, give Chen and Bilal on page 1 and Asha on page 2, with no further
    // page. The padded " Azithromycin 250 mg " is trimmed and leads the suggestions, while the
    // empty drug field stores an empty list.
    EXPECT_EQ(runJson(view.page(), std::string(pageHelpers) + R"js(
        $("doctor-name").value = "Dr. Rao";
        $("pref-form").requestSubmit();
        // Each new profile is chosen at once; six make a second page of profiles.
        for (const doctor of ["Dr. Rao", "Dr. Chen", "Dr. Iyer", "Dr. Okafor", "Dr. Silva", "Dr. Novak"]) {
            $("new-profile-doctor").value = doctor;
            $("new-profile-form").requestSubmit();
            await until(() => chosen().startsWith(`Prescriptions of ${doctor} `));
        }
        const firstProfiles = doctors();
        $("profiles-next-page").click();
        await until(() => $("profiles-page-number").textContent === "page 2");
        const secondProfiles = doctors();
        const chosenOnSecond = chosenRows();
        $("profiles-first-page").click();
        await until(() => $("profiles-page-number").textContent === "page 1");

        // Dr. Chen's prescriptions, two to a page, each with a drug typed into the drug field.
        $("profile-rows").rows[1].querySelector("button").click();
        await until(() => chosen() === "Prescriptions of Dr. Chen (profile 2)");
        $("page-size").value = "2";
        $("page-size-form").requestSubmit();
        for (const [name, drug] of [["Asha", "Amoxicillin 500 mg"], ["Bilal", " Azithromycin 250 mg "], ["Chen", ""]]) {
            $("patient-name").value = name;
            $("patient-height").value = "70.3";
            $("drug-name").value = drug;
            $("add-form").requestSubmit();
            await until(() => names()[0] === name);
        }
        await until(() => suggestions()[0] === "Azithromycin 250 mg");
        const firstPage = names();
        $("next-page").click();
        await until(() => $("page-number").textContent === "page 2");
        const secondPage = names();

        // Another profile: its own prescriptions, none yet.
        $("profile-rows").rows[0].querySelector("button").click();
        await until(() => chosen() === "Prescriptions of Dr. Rao (profile 1)" && $("page-number").textContent === "page 1");
        return {firstProfiles, secondProfiles, chosenOnSecond, chosenRows: chosenRows(), firstPage, secondPage,
                more: !$("next-page").disabled, rao: names(), suggestions: suggestions(), status: $("status").textContent};)js"),
              nlohmann::json::parse(R"({"firstProfiles":["Dr. Rao","Dr. Chen","Dr. Iyer","Dr. Okafor","Dr. Silva"],
                  "secondProfiles":["Dr. Novak"],"chosenOnSecond":["Dr. Novak"],"chosenRows":["Dr. Rao"],
                  "firstPage":["Chen","Bilal"],"secondPage":["Asha"],"more":false,"rao":[],
                  "suggestions":["Azithromycin 250 mg","Amoxicillin 500 mg","Paracetamol 500 mg","Omeprazole 20 mg",
                  "Ibuprofen 400 mg","Cetirizine 10 mg"],"status":""})"));

    // The doctor name from the preferences form is kept under "doctorName", apart from the
    // profiles.
    EXPECT_EQ(Prefs::defaults().stringForKey("doctorName"), std::optional<std::string>("Dr. Rao"));
    // Dr. Chen is profile 2, so his rows are in the second database, in the order they were added.
    EXPECT_EQ(prescriptionRows(dataFolder / "db-prescriptions-2.sqlite"),
              R"(Asha:["Amoxicillin 500 mg"];Bilal:["Azithromycin 250 mg"];Chen:[])");
    // Only profiles that exist have prescriptions files.
    EXPECT_EQ(prescriptionsFiles(dataFolder),
              (std::vector<std::string>{"db-prescriptions-1.sqlite", "db-prescriptions-2.sqlite", "db-prescriptions-3.sqlite",
                                        "db-prescriptions-4.sqlite", "db-prescriptions-5.sqlite", "db-prescriptions-6.sqlite"}));
}

// Covers the flows that leave the page: a native file chooser, a note written to disk, a list
// given to an opener, and an application chooser for sharing.
TEST_F(SampleAppTest, APersonPicksAnImageSavesANoteAndOpensTheListOfPrescriptions) {
    ContentView& view = openWindow();
    const fs::path picture = root() / "Pictures" / "rash photo.png";
    fs::create_directories(picture.parent_path());
    // A 3×2 image with no alpha channel, so the page can confirm it decoded the file by its
    // natural size.
    const auto pixels = GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2));
    gdk_pixbuf_fill(pixels.get(), 0xc0504dff);
    ASSERT_TRUE(gdk_pixbuf_save(pixels.get(), picture.c_str(), "png", nullptr, nullptr));

    // The pick waits for the person, so the click's script does not.
    EXPECT_EQ(run(view.page(), std::string(pageHelpers) + R"($("pick-image").click(); return null;)"), "null");
    // The chooser appears only after the click's script has returned, so the test polls for it
    // rather than waiting inside the script.
    GtkWidget* chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chooser = shownFileChooser()) != nullptr; }));
    chooseAndAccept(chooser, picture);
    EXPECT_EQ(runJson(view.page(), std::string(pageHelpers) + R"(
        const image = $("picked-image");
        await until(() => !image.hidden && image.complete && image.naturalWidth > 0);
        return {width: image.naturalWidth, height: image.naturalHeight, name: $("picked-name").textContent,
                status: $("status").textContent};)"),
              nlohmann::json::parse(R"({"width":3,"height":2,"name":"rash photo.png","status":""})"));

    // The note goes through the page's own form, and the file it names is then read from the
    // website data folder.
    EXPECT_EQ(runJson(view.page(), std::string(pageHelpers) + R"(
        $("note-text").value = "Review in two weeks";
        $("note-form").requestSubmit();
        await until(() => $("note-saved").textContent !== "");
        return {saved: $("note-saved").textContent, status: $("status").textContent};)"),
              nlohmann::json::parse(R"({"saved":"Saved as notes/note.txt in the data folder.","status":""})"));
    EXPECT_EQ(readFile(fs::path(websiteData()) / "notes" / "note.txt"), "Review in two weeks");

    // The list is written to the program's temp folder before it is opened, so its path is known
    // here.
    const fs::path list = fs::path(Paths::temp()) / "prescriptions.txt";
    // A profile and one prescription are added first, so the written list has a row to find.
    EXPECT_EQ(runJson(view.page(), std::string(pageHelpers) + R"(
        $("new-profile-doctor").value = "Dr. Rao";
        $("new-profile-form").requestSubmit();
        await until(() => chosen().startsWith("Prescriptions of Dr. Rao "));
        $("patient-name").value = "Asha";
        $("add-form").requestSubmit();
        await until(() => names()[0] === "Asha");
        $("open-list").click();
        await until(() => $("list-result").textContent !== "");
        return {result: $("list-result").textContent, status: $("status").textContent};)"),
              nlohmann::json::parse(R"({"result":"Opened.","status":""})"));
    // The list holds one tab-separated line per prescription, so a tab before "Asha" and a newline
    // after it mark a whole field.
    EXPECT_NE(readFile(list).find("\tAsha\n"), std::string::npos) << readFile(list);
    // The test opener leaves a mark naming the file it was started with; openedSoon waits for that
    // mark.
    EXPECT_TRUE(TestOpenerEnvironment::openedSoon(list));

    // The result text is cleared first, so the wait cannot pass on the earlier "Opened." message.
    EXPECT_EQ(runJson(view.page(), std::string(pageHelpers) + R"(
        $("list-result").textContent = "";
        $("share-list").click();
        await until(() => $("list-result").textContent !== "");
        return {result: $("list-result").textContent, status: $("status").textContent};)"),
              nlohmann::json::parse(R"({"result":"Choose an application to share it with.","status":""})"));
    GtkWindow* appChooser = shownAppChooser();
    ASSERT_NE(appChooser, nullptr);
    // Answering with cancel shares the list with no application.
    gtk_dialog_response(GTK_DIALOG(appChooser), GTK_RESPONSE_CANCEL);
}

} // namespace
} // namespace tavelmoor::testing
