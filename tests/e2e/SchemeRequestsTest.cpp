#include "WindowFixture.h"

#include "shell/ScriptMessages.h"

namespace tavelmoor::testing {
namespace {

using SchemeRequestsTest = WindowTest;

TEST_F(SchemeRequestsTest, TheAppsPageWritesThenReadsItsDataFiles) {
    ContentView& view = openWindow();
    EXPECT_EQ(run(view.page(), R"(
        await post("Directory", {action: "mkdirs", path: "letters"});
        const url = "app://website-data/letters/note%20one.txt";
        const first = await fetch(url, {method: "POST", body: "Dear patient"});
        const again = await fetch(url, {method: "POST", body: "Dear patient, again"});
        const read = await fetch(url);
        return [first.status, again.status, read.status, read.headers.get("Content-Type"),
                read.headers.get("Content-Length"), await read.text()];)"),
              R"([200,200,200,"text/plain","19","Dear patient, again"])");
    EXPECT_EQ(readFile(websiteData() + "/letters/note one.txt"), "Dear patient, again");
}

TEST_F(SchemeRequestsTest, AnUnknownHostIsAnswered400) {
    ContentView& view = openWindow();
    load(view.page(), "app://nowhere/records.json");
    EXPECT_EQ(mainStatus(view.page()), 400u);
}

// A page that is not the app's own reaches neither the messages nor the data hosts, whichever way it
// came into the view; the app's own page, loaded again, reaches both.
TEST_F(SchemeRequestsTest, AForeignPageReachesNoRecord) {
    const ForeignSite site;
    ContentView& view = openWindow();
    std::filesystem::create_directories(websiteData());
    writeFile(websiteData() + "/records.json", "patient records");
    Prefs::defaults().setObject("kept", "secret");

    for (const std::string& foreign : {site.url(), std::string("data:text/html,A%20page%20of%20data")}) {
        SCOPED_TRACE(foreign);
        load(view.page(), foreign);
        ASSERT_EQ(uriOf(view.page()).substr(0, 5), foreign.substr(0, 5));
        ASSERT_FALSE(ContentView::isOnAppOrigin(view.page()));

        // A page elsewhere has no message handlers at all: every post fails in the page.
        EXPECT_EQ(run(view.page(), R"(
            const tries = [["GetPref", {key: "secret"}], ["SetPref", {key: "secret", value: "stolen"}],
                           ["Directory", {action: "mkdirs", path: "planted"}],
                           ["PrescriptionsStore", {profileId: 42, action: "query", offset: null, limit: 9}],
                           ["ProfilesStore", {action: "query", offset: {id: null}, limit: 9}],
                           ["SuggestionsStore", {store: "custom-drug", action: "query", offset: null, limit: 9}],
                           ["GetTermsUrlType", {}]];
            const outcomes = [];
            for (const [name, body] of tries) {
                try { await post(name, body); outcomes.push("answered"); } catch (e) { outcomes.push(e.name); }
            }
            return [typeof window.webkit?.messageHandlers, [...new Set(outcomes)]];)"),
                  R"(["undefined",["TypeError"]])");
        // An upload from the page plants nothing.
        run(view.page(), R"(return await settle(fetch("app://website-data/planted.txt", {method: "POST", body: "x"})))");

        for (const std::string& gated : std::vector<std::string>{"app://website-data/records.json",
                                        "app://url?url=file://" + websiteData() + "/records.json",
                                        "app://temp-file/planted.txt"}) {
            load(view.page(), foreign);
            load(view.page(), gated);
            EXPECT_EQ(mainStatus(view.page()), 403u) << gated;
            EXPECT_EQ(run(view.page(), R"(return document.documentElement.textContent.includes("patient records"))"),
                      "false")
                << gated;
        }
    }
    EXPECT_EQ(Prefs::defaults().stringForKey("secret"), std::optional<std::string>("kept"));
    EXPECT_FALSE(std::filesystem::exists(websiteData() + "/planted.txt"));
    EXPECT_FALSE(std::filesystem::exists(websiteData() + "/planted"));
    // The handler never ran: it would have opened (and made) the profile's database.
    EXPECT_FALSE(std::filesystem::exists(root() / "data" / "tavelmoor" / "db-prescriptions-42.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(root() / "tmp" / ("tavelmoor-" + std::to_string(getuid())) / "planted.txt"));

    // The app's own files stay public, and its page, once back, is answered again.
    load(view.page(), "app://tavelmoor");
    EXPECT_EQ(mainStatus(view.page()), 200u);
    EXPECT_EQ(run(view.page(), R"(return await post("GetPref", {key: "secret"}))"), R"("kept")");
    load(view.page(), "app://website-data/records.json");
    EXPECT_EQ(mainStatus(view.page()), 200u);
    EXPECT_EQ(run(view.page(), "return document.body.textContent"), R"("patient records")");
}

} // namespace
} // namespace tavelmoor::testing
