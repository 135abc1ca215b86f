#include "TestEnvironment.h"

#include "SchemeAnswers.h"
#include "shell/PageOrigin.h"

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using Headers = std::map<std::string, std::string>;

TEST(PageOriginTest, OnlyTheAppsOwnOriginCounts) {
    const struct {
        const char* url;
        bool app;
    } cases[] = {
        {"app://tavelmoor", true},
        {"app://tavelmoor/", true},
        {"app://tavelmoor/index.html?v=2#top", true},
        {"APP://tavelmoor/", true}, // schemes have no letter case
        {"app://Tavelmoor/", false},
        {"app://tavelmoor:8080/", false},
        {"app://someone@tavelmoor/", false},
        {"app://website-data/records.json", false},
        {"app://tavelmoor.example/", false},
        {"app:tavelmoor", false},
        {"http://tavelmoor/", false},
        {"https://tavelmoor/", false},
        {"http://127.0.0.1:8080/", false},
        {"data:text/html,app://tavelmoor", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PageOrigin::isAppOrigin(c.url), c.app) << c.url;
    }
}

TEST(PageOriginTest, APageIsForeignUntilTheAppsPageCommits) {
    PageOrigin origin;
    EXPECT_FALSE(origin.onAppOrigin());
    origin.pageCommitted("app://tavelmoor");
    EXPECT_TRUE(origin.onAppOrigin());
    origin.pageCommitted("http://127.0.0.1:8080/");
    EXPECT_FALSE(origin.onAppOrigin());
}

class SchemeGateTest : public TestEnvironment {};

// A refusal depends on who asks, not on the URL: it carries no origin header, and the view may not
// keep it for the app's page.
TEST_F(SchemeGateTest, AForeignPageGets403FromEveryHostButTheAppsOwnFiles) {
    const Headers noStore{{"Cache-Control", "no-store"}};
    const char* gated[] = {
        "app://website-data/records.json",
        "app://website%2Ddata/records.json", // an escaped host is still that host
        "app://url?url=file:///etc/hostname",
        "app://temp-file/letter.pdf",
        "app://nowhere/x",
        "app://Tavelmoor/", // hosts have letter case here
        "app:///no-host",
        "app://tavel%00moor/",
    };
    for (const char* url : gated) {
        for (const char* method : {"POST", "GET"}) {
            const SchemeAnswer answer = answerOf(SchemeRequest{url, method, "planted"}, Asker{.fromAppPage = false});
            EXPECT_EQ(answer.url, url);
            const auto* status = std::get_if<SchemeAnswer::StatusForm>(&answer.response);
            ASSERT_NE(status, nullptr) << url;
            EXPECT_EQ(status->statusCode, 403) << method << " " << url;
            EXPECT_EQ(status->headerFields, noStore) << method << " " << url;
            EXPECT_FALSE(answer.body.has_value()) << method << " " << url;
        }
    }
}

TEST_F(SchemeGateTest, TheAppsPageAndTheAppsFilesGoToTheSchemeServer) {
    const struct {
        const char* url;
        bool fromAppPage;
    } passed[] = {
        {"app://tavelmoor/", false},
        {"app://tavelmoor/app.js", false},
        {"app://website-data/records.json", true},
        {"app://nowhere/x", true},
    };
    for (const auto& c : passed) {
        const SchemeRequest request{c.url, "GET", std::nullopt};
        // A plain read: no origin, as a navigation or a page's own read sends none.
        const SchemeAnswer gated = answerOf(request, Asker{.fromAppPage = c.fromAppPage, .origin = std::nullopt});
        const SchemeAnswer direct = answerOf(request);
        EXPECT_EQ(gated.response.index(), direct.response.index()) << c.url;
        if (const auto* status = std::get_if<SchemeAnswer::StatusForm>(&gated.response)) {
            EXPECT_EQ(status->statusCode, std::get<SchemeAnswer::StatusForm>(direct.response).statusCode) << c.url;
        }
        EXPECT_EQ(gated.body, direct.body) << c.url;
    }
}

// A frame of another site inside the app's page sends its own origin: the data hosts refuse it, while
// the app's page itself (its own origin, or none for a plain read) passes.
TEST_F(SchemeGateTest, TheAppsPageRefusesRequestsFromAnotherOriginInsideIt) {
    const struct {
        const char* method;
        const char* url;
        std::optional<std::string> origin;
        bool refused;
    } cases[] = {
        {"GET", "app://website-data/records.json", std::nullopt, false},
        {"GET", "app://website-data/records.json", "app://tavelmoor", false},
        {"GET", "app://url?url=file:///etc/hostname", std::nullopt, false},
        {"POST", "app://website-data/own.txt", "app://tavelmoor", false},
        {"POST", "app://website-data/planted.txt", "http://127.0.0.1:8080", true},
        {"POST", "app://website-data/planted.txt", "null", true},
        {"POST", "app://website-data/planted.txt", "app://Tavelmoor", true},
        {"POST", "app://website-data/planted.txt", "app://tavelmoor/", true},
        {"POST", "app://website-data/planted.txt", "", true},
        {"GET", "app://website-data/records.json", "http://127.0.0.1:8080", true},
        // a "no-cors" fetch of a foreign frame comes without an origin
        {"POST", "app://website-data/planted.txt", std::nullopt, true},
        {"POST", "app://temp-file/planted.txt", std::nullopt, true},
        {"POST", "app://temp-file/planted.txt", "https://example.org", true},
        {"GET", "app://url?url=file:///etc/hostname", "http://127.0.0.1:8080", true},
        {"POST", "app://tavelmoor/app.js", "http://127.0.0.1:8080", false}, // the app's files stay public
    };
    fs::create_directories(Paths::websiteData());
    for (const auto& c : cases) {
        const SchemeAnswer answer = answerOf(SchemeRequest{c.url, c.method, "planted"}, Asker{.origin = c.origin});
        const auto* status = std::get_if<SchemeAnswer::StatusForm>(&answer.response);
        const bool refused = status != nullptr && status->statusCode == 403 &&
                             status->headerFields == Headers{{"Cache-Control", "no-store"}} && !answer.body.has_value();
        EXPECT_EQ(refused, c.refused) << c.method << " " << c.url << " from " << c.origin.value_or("no origin");
    }
    EXPECT_FALSE(fs::exists(fs::path(Paths::websiteData()) / "planted.txt"));
    EXPECT_FALSE(fs::exists(fs::path(Paths::temp()) / "planted.txt"));
}

// An upload's body is read only when the page guard vouched for it; any other is answered 415 unread.
// No other request has its body looked at.
TEST_F(SchemeGateTest, AnUploadThatTheGuardDidNotVouchForIsRefusedUnread) {
    fs::create_directories(Paths::websiteData());
    const Asker unvouched{.bodyVouched = false};
    const Headers dataFields{{"Access-Control-Allow-Origin", "app://tavelmoor"}, {"Cache-Control", "no-store"}};
    for (const char* url : {"app://website-data/planted.txt", "app://temp-file/planted.txt"}) {
        const SchemeAnswer answer = answerOf(SchemeRequest{url, "POST", "planted"}, unvouched);
        EXPECT_EQ(std::get<SchemeAnswer::StatusForm>(answer.response).statusCode, 415) << url;
        EXPECT_EQ(std::get<SchemeAnswer::StatusForm>(answer.response).headerFields, dataFields) << url;
    }
    EXPECT_FALSE(fs::exists(fs::path(Paths::websiteData()) / "planted.txt"));
    EXPECT_FALSE(fs::exists(fs::path(Paths::temp()) / "planted.txt"));
    // A read, or a host that takes no body, is answered as ever.
    EXPECT_EQ(std::get<SchemeAnswer::StatusForm>(answerOf(SchemeRequest{"app://website-data/planted.txt", "POST", "x"})
                                                     .response)
                  .statusCode,
              200);
    EXPECT_EQ(std::get<SchemeAnswer::StatusForm>(
                  answerOf(SchemeRequest{"app://nowhere/x", "POST", "x"}, unvouched).response)
                  .statusCode,
              400);
}

} // namespace
} // namespace tavelmoor::testing
