#include "WindowFixture.h"

namespace tavelmoor::testing {
namespace {

using SampleAppTest = WindowTest;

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

} // namespace
} // namespace tavelmoor::testing
