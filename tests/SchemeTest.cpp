#include "TestEnvironment.h"

#include "AnswerFiles.h"
#include "PercentEncoding.h"
#include "SchemeAnswers.h"

#include "LocalHttpServer.h"
#include "bridge/Handlers.h"
#include "platform/BundleResources.h"
#include "platform/FileAccessGrants.h"
#include "platform/FileNames.h"
#include "scheme/AppSchemeHandler.h"
#include "scheme/AssetFiles.h"
#include "scheme/FileBody.h"
#include "storage/FileTypes.h"

#include <glib.h>
#include <unistd.h>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using Headers = std::map<std::string, std::string>;

const Headers dataFields{{"Access-Control-Allow-Origin", "app://tavelmoor"}, {"Cache-Control", "no-store"}};

// What a status-form answer carries, for comparing whole answers at once.
struct StatusAnswer {
    int status = 0;
    Headers headers;
    std::optional<std::string> body;

    bool operator==(const StatusAnswer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StatusAnswer& answer) {
    out << answer.status << " {";
    for (const auto& [name, value] : answer.headers) {
        out << name << ": " << value << "; ";
    }
    return out << "} " << (answer.body ? "\"" + *answer.body + "\"" : "no body");
}

// Each test gets a web application folder, a data folder with a subfolder, the temporary folder, and
// files outside all of them that no request may read or change.
class SchemeTest : public TestEnvironment {
protected:
    void SetUp() override {
        TestEnvironment::SetUp();
        const fs::path webApp = root() / "web-app";
        for (const char* folder : {"docs", "about", "sub"}) {
            fs::create_directories(webApp / folder);
        }
        for (const char* name : {"index.html", "docs.html", "docs/index.html", "about/index.html", "main.js",
                                 "Logo.PNG", "gone.js.html", "with space.txt", "notes.unknownext"}) {
            writeFile(webApp / name, std::string("asset ") + name);
        }
        bundle::setWebAppFolderForTesting(webApp.string());

        dataFolder = fs::path(Paths::websiteData());
        tempFolder = fs::path(Paths::temp());
        fs::create_directories(dataFolder / "a" / "b");
        fs::create_directories(tempFolder / "t");
        for (const fs::path& outside : {root() / "secret.txt", root() / "data" / "secret.txt",
                                        root() / "data" / "tavelmoor" / "secret.txt", root() / "tmp" / "secret.txt"}) {
            writeFile(outside, "outside");
        }
    }

    static SchemeAnswer send(std::optional<std::string> method, const std::string& url,
                             std::optional<std::string> body = std::nullopt) {
        return answerOf(SchemeRequest{url, std::move(method), std::move(body)});
    }

    static StatusAnswer statusOf(const SchemeAnswer& answer) {
        const auto* form = std::get_if<SchemeAnswer::StatusForm>(&answer.response);
        if (form == nullptr) {
            ADD_FAILURE() << "a plain-form answer for " << answer.url;
            return {};
        }
        return StatusAnswer{form->statusCode, form->headerFields, answer.body};
    }

    static StatusAnswer request(std::optional<std::string> method, const std::string& url,
                                std::optional<std::string> body = std::nullopt) {
        const SchemeAnswer answer = send(std::move(method), url, std::move(body));
        EXPECT_EQ(answer.url, url);
        return statusOf(answer);
    }

    // Every file and folder under the test's root with its content, to show that nothing changed.
    std::map<std::string, std::string> everything() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root())) {
            found[entry.path().string()] = entry.is_regular_file() ? readFile(entry.path()) : "<folder>";
        }
        return found;
    }

    static std::string fileUrl(const fs::path& path) { return "file://" + path.string(); }

    static std::string encoded(const std::string& text, bool keepSlashes = false) {
        return percentEncoded(text, keepSlashes);
    }

    static std::string urlRequest(const std::string& target) { return "app://url?url=" + encoded(target); }

    fs::path dataFolder;
    fs::path tempFolder;
};

TEST_F(SchemeTest, DispatchAnswersByExactHostAndTheHostsTakeTheirMethods) {
    writeFile(dataFolder / "f.txt", "hello");
    const Headers textFile{{"Content-Type", "text/plain"}, {"Content-Length", "5"},
                           {"Access-Control-Allow-Origin", "app://tavelmoor"}, {"Cache-Control", "no-store"}};
    const Headers urlRead{{"Content-Length", "5"},
                          {"Access-Control-Allow-Origin", "app://tavelmoor"},
                          {"Cache-Control", "no-store"}};
    const StatusAnswer badRequest{400, {}, std::nullopt};
    const StatusAnswer stored{200, dataFields, std::nullopt};
    const StatusAnswer hello{200, textFile, "hello"};

    const struct {
        std::optional<std::string> method;
        std::string url;
        std::optional<std::string> body;
        StatusAnswer expected;
    } cases[] = {
        {"GET", "app://website-data/f.txt", std::nullopt, hello},
        {"GET", "app://user@website-data:8080/f.txt", std::nullopt, hello}, // no port or user in the host
        {"GET", "app://website%2Ddata/f.txt", std::nullopt, hello},
        {"POST", "app://website-data/g.txt", "posted", stored},
        {"POST", "app://temp-file/up.txt", "up", stored},
        {"POST", "app://temp%2Dfile/up2.txt", "up", stored},
        {"GET", urlRequest(fileUrl(dataFolder / "f.txt")), std::nullopt, {200, urlRead, "hello"}},
        {"POST", urlRequest(fileUrl(dataFolder / "f.txt")), "ignored", {200, urlRead, "hello"}},
        {std::nullopt, urlRequest(fileUrl(dataFolder / "f.txt")), std::nullopt, {200, urlRead, "hello"}},
        // Hosts in another letter case, unknown hosts, no host.
        {"GET", "app://Website-Data/f.txt", std::nullopt, badRequest},
        {"POST", "app://TEMP-FILE/up.txt", "up", badRequest},
        {"GET", "app://Tavelmoor/", std::nullopt, badRequest},
        {"GET", "app://elsewhere/f.txt", std::nullopt, badRequest},
        {"GET", "app:///f.txt", std::nullopt, badRequest},
        {"GET", "app:/f.txt", std::nullopt, badRequest},
        {"GET", "app:f.txt", std::nullopt, badRequest},
        {"GET", "", std::nullopt, badRequest},
        {"GET", "app://website-data/bad%zz", std::nullopt, badRequest}, // cannot be split, so no host
        // Methods that the data hosts do not take: exact text, letter case counting.
        {"get", "app://website-data/f.txt", std::nullopt, badRequest},
        {"Post", "app://website-data/f.txt", "x", badRequest},
        {"PUT", "app://website-data/f.txt", "x", badRequest},
        {"DELETE", "app://website-data/f.txt", std::nullopt, badRequest},
        {std::nullopt, "app://website-data/f.txt", std::nullopt, badRequest},
        {"GET", "app://temp-file/up.txt", std::nullopt, badRequest},
        {"post", "app://temp-file/up.txt", "x", badRequest},
        {std::nullopt, "app://temp-file/up.txt", "x", badRequest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(request(c.method, c.url, c.body), c.expected) << c.method.value_or("(none)") << " " << c.url;
    }
    EXPECT_EQ(readFile(dataFolder / "g.txt"), "posted");
    EXPECT_EQ(readFile(tempFolder / "up2.txt"), "up");
    EXPECT_EQ(readFile(dataFolder / "f.txt"), "hello");
}

// The data hosts' answers carry the origin, and are never kept by the view: what a URL names changes
// under it.
TEST_F(SchemeTest, ResponseHeadersAlwaysCarryTheOriginAndForbidCaching) {
    EXPECT_EQ(AppSchemeHandler::responseHeaders(std::nullopt, std::nullopt), dataFields);
    EXPECT_EQ(AppSchemeHandler::responseHeaders(std::nullopt, 0),
              (Headers{{"Content-Length", "0"},
                       {"Access-Control-Allow-Origin", "app://tavelmoor"},
                       {"Cache-Control", "no-store"}}));
    EXPECT_EQ(AppSchemeHandler::responseHeaders("image/png", 12345678901),
              (Headers{{"Content-Type", "image/png"}, {"Content-Length", "12345678901"},
                       {"Access-Control-Allow-Origin", "app://tavelmoor"}, {"Cache-Control", "no-store"}}));
}

// An answer carries a body (zero bytes is a body) exactly when it is a success with content; an error
// status and a stored upload carry none.
TEST_F(SchemeTest, OnlyAnswersWithContentCarryABody) {
    writeFile(dataFolder / "empty.bin", "");
    const SchemeAnswer empty = send("GET", "app://website-data/empty.bin");
    EXPECT_EQ(empty.url, "app://website-data/empty.bin");
    EXPECT_EQ(empty.body, "");
    EXPECT_EQ(send("GET", "app://tavelmoor").body, "asset index.html");

    for (const auto& [method, url] : {std::pair{"GET", "app://nowhere/"}, std::pair{"GET", "app://website-data/missing"},
                                      std::pair{"POST", "app://temp-file/x"}}) {
        const SchemeAnswer answer = send(method, url, "x");
        EXPECT_FALSE(answer.body.has_value() || answer.bodyFile.has_value()) << url;
    }
}

TEST_F(SchemeTest, AssetsAreFoundInOrderAndServedInThePlainForm) {
    const auto typeOf = [](const char* path) { return mimeTypeForPath(path); };
    ASSERT_TRUE(typeOf("x.js").has_value());
    const struct {
        std::string url;
        std::string served;
        std::optional<std::string> mimeType;
    } cases[] = {
        {"app://tavelmoor", "index.html", "text/html"},
        {"app://tavelmoor/", "index.html", "text/html"},
        {"app://tavelmoor//", "index.html", "text/html"},
        {"app://tavelmoor/docs/", "docs.html", "text/html"}, // the ".html" file before the folder's index
        {"app://tavelmoor/docs", "docs.html", "text/html"},
        {"app://tavelmoor/docs//", "docs/index.html", "text/html"},
        {"app://tavelmoor/about", "about/index.html", "text/html"},
        {"app://tavelmoor/about/", "about/index.html", "text/html"},
        {"app://tavelmoor/main.js", "main.js", typeOf("x.js")},
        {"app://tavelmoor/Logo.PNG", "Logo.PNG", "image/png"},
        {"app://tavelmoor/gone.js", "gone.js.html", "text/html"}, // extension, but absent: ".html" next
        {"app://tavelmoor/notes.unknownext", "notes.unknownext", std::nullopt},
        {"app://tavelmoor/with%20space.txt", "with space.txt", "text/plain"},
        {"app://tavelmoor/index.html?v=2#top", "index.html", "text/html"},
        {"app://tavelmoor/sub/../main.js", "main.js", typeOf("x.js")},
        {"app://tavelmoor/sub%2F..%2Fmain.js", "main.js", typeOf("x.js")},
    };
    for (const auto& c : cases) {
        for (const char* method : {"GET", "POST"}) { // the method and the body are not looked at
            const SchemeAnswer answer = send(method, c.url, "ignored");
            const auto* plain = std::get_if<SchemeAnswer::PlainForm>(&answer.response);
            ASSERT_NE(plain, nullptr) << c.url;
            EXPECT_EQ(answer.url, c.url);
            EXPECT_EQ(answer.body, "asset " + c.served) << c.url;
            EXPECT_EQ(plain->mimeType, c.mimeType) << c.url;
            EXPECT_EQ(plain->expectedContentLength, static_cast<std::int64_t>(answer.body->size())) << c.url;
            EXPECT_EQ(plain->textEncodingName, "utf-8") << c.url;
        }
    }
}

TEST_F(SchemeTest, AssetsThatAreMissingOrOutsideTheFolderFailAlone) {
    const struct {
        std::string url;
        int status;
    } cases[] = {
        {"app://tavelmoor/missing.js", 404},
        {"app://tavelmoor/nothing", 404},
        {"app://tavelmoor/sub", 404},     // a folder without an index
        {"app://tavelmoor/sub/", 404},
        {"app://tavelmoor/docs.html/", 200},
        {"app://tavelmoor/../secret.txt", 403},
        {"app://tavelmoor/..%2Fsecret.txt", 403},
        {"app://tavelmoor/%2E%2E/secret.txt", 403},
        {"app://tavelmoor/sub/..%2F..%2Fsecret.txt", 403},
        {"app://tavelmoor/..", 403},
    };
    const auto before = everything();
    for (const auto& c : cases) {
        const SchemeAnswer answer = send("GET", c.url);
        if (c.status == 200) {
            EXPECT_TRUE(std::holds_alternative<SchemeAnswer::PlainForm>(answer.response)) << c.url;
            continue;
        }
        // Same origin as the page: no header fields are needed to see the status.
        EXPECT_EQ(statusOf(answer), (StatusAnswer{c.status, {}, std::nullopt})) << c.url;
    }
    EXPECT_EQ(everything(), before);

    bundle::setWebAppFolderForTesting((root() / "no-such-folder").string());
    EXPECT_EQ(request("GET", "app://tavelmoor/").status, 404);
}

TEST_F(SchemeTest, AssetResolutionHelpers) {
    // The app's host drops one trailing slash ("/docs//" still names the folder); the folders from the
    // environment drop them all; neither drops the root.
    const struct {
        const char* path;
        std::size_t most;
        const char* trimmed;
    } trims[] = {
        {"//", 1, "/"},          {"/a/", 1, "/a"},         {"/docs//", 1, "/docs/"}, {"", 1, ""},
        {"/", 1, "/"},           {"/home/u//", SIZE_MAX, "/home/u"}, {"//", SIZE_MAX, "/"},
        {"/home/u", SIZE_MAX, "/home/u"},
    };
    for (const auto& t : trims) {
        EXPECT_EQ(fileNames::withoutTrailingSlashes(t.path, t.most), t.trimmed) << t.path << " " << t.most;
    }
    EXPECT_EQ(webAppResourceURL("/docs"), std::optional<std::string>((root() / "web-app").string() + "/docs"));
    EXPECT_EQ(webAppResourceURL("/nothing"), std::nullopt);
}

TEST_F(SchemeTest, DataFilesAreReadWithTheirTypeAndLength) {
    writeFile(dataFolder / "a" / "pic.png", std::string("\x89PNG\0\x01", 6));
    writeFile(dataFolder / "a" / "b" / "notes.unknownext", "n");
    writeFile(dataFolder / "empty.json", "");
    writeFile(dataFolder / "with space.txt", "s");
    const auto headers = [](std::optional<std::string> type, const char* length) {
        return AppSchemeHandler::responseHeaders(type, std::stoll(length));
    };
    EXPECT_EQ(request("GET", "app://website-data/a/pic.png"),
              (StatusAnswer{200, headers("image/png", "6"), std::string("\x89PNG\0\x01", 6)}));
    EXPECT_EQ(request("GET", "app://website-data/a//b/notes.unknownext"),
              (StatusAnswer{200, headers(std::nullopt, "1"), "n"}));
    EXPECT_EQ(request("GET", "app://website-data/empty.json"),
              (StatusAnswer{200, headers("application/json", "0"), ""}));
    EXPECT_EQ(request("GET", "app://website-data/with%20space.txt").body, "s");
    EXPECT_EQ(request("GET", "app://website-data/a/b/../../empty.json").status, 200);

    for (const char* unreadable : {"app://website-data/missing.txt", "app://website-data/a",
                                   "app://website-data/", "app://website-data"}) {
        EXPECT_EQ(request("GET", unreadable), (StatusAnswer{404, dataFields, std::nullopt})) << unreadable;
    }
}

// A file larger than an answer holds in memory is answered with the file itself, opened by the same
// walk: the same status, header fields and bytes as a small one, and the descriptor closed with the
// answer.
TEST_F(SchemeTest, LargeFilesAreAnsweredWithTheOpenFile) {
    const auto limit = static_cast<std::size_t>(largestBodyInMemory);
    const struct {
        std::string name;
        std::size_t size;
        bool streamed;
    } files[] = {
        {"a/at-limit.png", limit, false},
        {"a/over-limit.png", limit + 1, true},
        {"a/b/scan.pdf", (3u << 20) + 17, true},
    };
    for (const auto& f : files) {
        const fs::path path = dataFolder / f.name;
        const std::string bytes = patternBytes(f.size);
        writeFile(path, bytes);
        const struct {
            std::string url;
            std::optional<std::string> type;
        } reads[] = {
            {"app://website-data/" + f.name, mimeTypeForPath(path.string())},
            {urlRequest(fileUrl(path)), std::nullopt},
        };
        for (const auto& r : reads) {
            SCOPED_TRACE(r.url);
            {
                const SchemeAnswer answer = send("GET", r.url);
                const StatusAnswer status = statusOf(answer);
                EXPECT_EQ(status.status, 200);
                EXPECT_EQ(status.headers,
                          AppSchemeHandler::responseHeaders(r.type, static_cast<std::int64_t>(f.size)));
                EXPECT_EQ(answer.bodyFile.has_value(), f.streamed);
                EXPECT_EQ(answer.body.has_value(), !f.streamed);
                if (answer.bodyFile) {
                    EXPECT_EQ(answer.bodyFile->size, static_cast<std::int64_t>(f.size));
                }
                EXPECT_TRUE(bytesOf(answer) == bytes);
                EXPECT_EQ(descriptorsOpenOn(path), f.streamed ? 1 : 0);
            }
            EXPECT_EQ(descriptorsOpenOn(path), 0);
        }
    }

    // A large file is reached by the same walk: a link in its place is refused, and nothing is opened.
    const fs::path outside = root() / "large-secret.bin";
    writeFile(outside, patternBytes(limit * 2));
    fs::create_symlink(outside, dataFolder / "a" / "large-link.bin");
    EXPECT_EQ(request("GET", "app://website-data/a/large-link.bin"), (StatusAnswer{403, dataFields, std::nullopt}));
    EXPECT_EQ(request("GET", urlRequest(fileUrl(dataFolder / "a" / "large-link.bin"))).status, 403);
    EXPECT_EQ(descriptorsOpenOn(outside), 0);
}

TEST_F(SchemeTest, PostsReplaceWholeFilesAndNeverMakeFolders) {
    EXPECT_EQ(request("POST", "app://website-data/a/new%20file.txt", "first"),
              (StatusAnswer{200, dataFields, std::nullopt}));
    EXPECT_EQ(readFile(dataFolder / "a" / "new file.txt"), "first");
    EXPECT_EQ(request("POST", "app://website-data/a/new%20file.txt", "2nd").status, 200);
    EXPECT_EQ(readFile(dataFolder / "a" / "new file.txt"), "2nd");
    EXPECT_EQ(request("POST", "app://website-data/a/new%20file.txt", "").status, 200); // zero bytes is a body
    EXPECT_TRUE(fs::exists(dataFolder / "a" / "new file.txt"));
    EXPECT_EQ(fs::file_size(dataFolder / "a" / "new file.txt"), 0u);

    // A file that cannot be made is a failure the page can see, not a success; nothing is left behind
    // and what stood there stays whole.
    const auto before = everything();
    const struct {
        const char* url;
        std::optional<std::string> body;
        int status;
    } failures[] = {
        {"app://website-data/not-made/x.txt", "x", 500}, // "mkdirs" never made the folder
        {"app://website-data/a/b", "x", 500},            // a folder stands there
        {"app://website-data/", "x", 500},
        {"app://website-data/a/new%20file.txt", std::nullopt, 400},
        {"app://temp-file/not-made/x.txt", "x", 500},
        {"app://temp-file/t", "x", 500},
        {"app://temp-file/t/x.txt", std::nullopt, 400},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(request("POST", f.url, f.body), (StatusAnswer{f.status, dataFields, std::nullopt})) << f.url;
    }
    EXPECT_EQ(everything(), before);

    // Without the data folder at all, nothing is created either.
    fs::remove_all(dataFolder);
    EXPECT_EQ(request("POST", "app://website-data/x.txt", "x").status, 500);
    EXPECT_FALSE(fs::exists(dataFolder));
}

// A root folder removed while the program runs (a cleaner of /tmp, the user) comes back at its next
// use, a read included, and uploads work again: into the data folder once the page has made its
// folders again ("mkdirs"), since an upload never makes one.
TEST_F(SchemeTest, UploadsWorkAgainAfterTheirRootFolderIsRemoved) {
    fs::remove_all(tempFolder);
    EXPECT_EQ(request("POST", "app://temp-file/list.txt", "aspirin").status, 200);
    EXPECT_EQ(readFile(tempFolder / "list.txt"), "aspirin");

    const fs::path appSupport = Paths::appSupport();
    fs::remove_all(appSupport);
    EXPECT_EQ(request("GET", "app://website-data/a/note.txt").status, 404);
    EXPECT_TRUE(fs::is_directory(appSupport));
    fs::remove_all(appSupport);
    EXPECT_EQ(request("POST", "app://website-data/a/note.txt", "x").status, 500);
    EXPECT_TRUE(fs::is_directory(appSupport));
    EXPECT_FALSE(fs::exists(dataFolder));

    const HandlerTable handlers = makeHandlers(std::make_shared<Context>());
    const MessageReply made = theReply(
        postAndWait(handlers, "Directory", MessageValue::Dictionary{{"action", "mkdirs"}, {"path", "a"}}));
    EXPECT_FALSE(made.error()) << *made.error();
    EXPECT_EQ(request("POST", "app://website-data/a/note.txt", "Dear patient").status, 200);
    EXPECT_EQ(request("GET", "app://website-data/a/note.txt").body, "Dear patient");
}

TEST_F(SchemeTest, TemporaryFilesAreStoredUnderTheirName) {
    EXPECT_EQ(request("POST", "app://temp-file/Prescription%201.pdf", "%PDF"),
              (StatusAnswer{200, dataFields, std::nullopt}));
    EXPECT_EQ(readFile(tempFolder / "Prescription 1.pdf"), "%PDF");
    EXPECT_EQ(request("POST", "app://temp-file/t/../t/x.txt", "x").status, 200);
    EXPECT_EQ(readFile(tempFolder / "t" / "x.txt"), "x");

    // A name as long as the file system allows is stored as well, in either folder.
    const std::string longest(255, 'n');
    EXPECT_EQ(request("POST", "app://temp-file/" + longest, "long").status, 200);
    EXPECT_EQ(readFile(tempFolder / longest), "long");
    EXPECT_EQ(request("POST", "app://website-data/a/" + longest, "long").status, 200);
    EXPECT_EQ(request("GET", "app://website-data/a/" + longest).body, "long");
}

// The tidy pass of the next start removes files named as the program's unfinished writes are, so the
// page may not save one, nor save into a folder so named: refused before anything is written, while a
// name that only resembles one is saved as any other.
TEST_F(SchemeTest, UploadsUnderTheNameOfAnUnfinishedWriteAreRefused) {
    fs::create_directories(dataFolder / "a" / ".writing-Fold3r");
    const auto before = everything();
    for (const char* url : {"app://website-data/a/.writing-abc123", "app://website-data/.writing-ZZZZZZ",
                            "app://website-data/a/%2Ewriting-abc123", "app://website-data/a/.writing-Fold3r/x.txt",
                            "app://temp-file/.writing-qwerty", "app://temp-file/t/.writing-000000"}) {
        EXPECT_EQ(request("POST", url, "kept?"), (StatusAnswer{403, dataFields, std::nullopt})) << url;
    }
    EXPECT_EQ(everything(), before);

    for (const char* name :
         {".writing-abc12", ".writing-abc1234", "x.writing-abc123", ".writing-abc_12", ".Writing-abc123"}) {
        EXPECT_EQ(request("POST", std::string("app://website-data/a/") + name, "kept").status, 200) << name;
        EXPECT_EQ(request("POST", std::string("app://temp-file/") + name, "kept").status, 200) << name;
    }
    // Only the steps that the path really takes count.
    EXPECT_EQ(request("POST", "app://website-data/a/.writing-abc123/../ok.txt", "kept").status, 200);
    EXPECT_EQ(readFile(dataFolder / "a" / "ok.txt"), "kept");
}

// Every way of climbing out of a folder, written plainly or with escapes: each fails before the disk
// is touched, for reads and writes alike.
TEST_F(SchemeTest, PathsThatClimbOutOfTheirFolderTouchNothing) {
    const char* climbs[] = {
        "/../secret.txt",
        "/..%2Fsecret.txt",
        "/%2E%2E/secret.txt",
        "/%2e%2e%2fsecret.txt",
        "/a/../../secret.txt",
        "/a/..%2F..%2Fsecret.txt",
        "/a%2F..%2F..%2Fsecret.txt",
        "/./../secret.txt",
        "//../secret.txt",
        "/a//..//..//secret.txt",
        "/a/b/../../../../secret.txt",
        "/../tavelmoor/website-data/a/x.txt", // comes back inside, but went above on the way
        "/..",
        "/..%00/x.txt",
    };
    const auto before = everything();
    for (const char* climb : climbs) {
        const StatusAnswer refused{403, dataFields, std::nullopt};
        EXPECT_EQ(request("GET", std::string("app://website-data") + climb), refused) << climb;
        EXPECT_EQ(request("POST", std::string("app://website-data") + climb, "written"), refused) << climb;
        EXPECT_EQ(request("POST", std::string("app://temp-file") + climb, "written"), refused) << climb;
    }
    EXPECT_EQ(everything(), before);
}

TEST_F(SchemeTest, UrlReadsTheFirstNamedUrlAndNeverTypesIt) {
    writeFile(dataFolder / "pic.png", "png bytes");
    writeFile(tempFolder / "t" / "up.pdf", "pdf bytes");
    const Headers nine{{"Content-Length", "9"},
                       {"Access-Control-Allow-Origin", "app://tavelmoor"},
                       {"Cache-Control", "no-store"}};
    EXPECT_EQ(request("GET", urlRequest(fileUrl(dataFolder / "pic.png"))), (StatusAnswer{200, nine, "png bytes"}));
    EXPECT_EQ(request("GET", urlRequest("file://localhost" + (tempFolder / "t" / "up.pdf").string())).body,
              "pdf bytes");
    EXPECT_EQ(request("GET", "app://url?other=1&url=" + encoded(fileUrl(dataFolder / "pic.png")) +
                                 "&url=" + encoded(fileUrl(tempFolder / "t" / "up.pdf")))
                  .body,
              "png bytes");

    const struct {
        std::string url;
        int status;
    } failures[] = {
        {"app://url", 400},
        {"app://url?", 400},
        {"app://url?other=" + encoded(fileUrl(dataFolder / "pic.png")), 400},
        {"app://url?url", 400},
        {"app://url?url=", 400},
        {"app://url?url=" + encoded("relative/pic.png"), 400},
        {"app://url?url=" + encoded("file:///a%zz"), 400},
        {urlRequest(fileUrl(dataFolder / "missing.png")), 404},
        {urlRequest(fileUrl(dataFolder / "a")), 404},
        {urlRequest("ftp://example.org/pic.png"), 403},
        {urlRequest("data:text/plain,hello"), 403},
        {urlRequest("app://website-data/pic.png"), 403},
        {urlRequest("file://elsewhere" + (dataFolder / "pic.png").string()), 403},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(request("GET", f.url), (StatusAnswer{f.status, dataFields, std::nullopt})) << f.url;
    }
}

// The program is not sandboxed: a file outside its own folders is read only while the user's pick of
// it holds a grant, and each grant allows one read.
TEST_F(SchemeTest, UrlReadsFilesOutsideTheProgramsFoldersOnlyOncePerPick) {
    const fs::path picked = root() / "Pictures" / "x ray.png";
    fs::create_directories(picked.parent_path());
    writeFile(picked, "x-ray");
    const std::string pickedUrl = "file://" + encoded(picked.string(), true);
    const auto read = [&] { return request("GET", urlRequest(pickedUrl)); };

    EXPECT_EQ(read().status, 403);
    fileAccess::beginAccess(pickedUrl);
    EXPECT_EQ(read().body, "x-ray");
    EXPECT_EQ(read().status, 403);

    // Two picks of the same file, two reads; a read that fails keeps its grant.
    fileAccess::beginAccess(pickedUrl);
    fileAccess::beginAccess(pickedUrl);
    fs::rename(picked, root() / "moved.png");
    EXPECT_EQ(read().status, 404);
    fs::rename(root() / "moved.png", picked);
    EXPECT_EQ(read().status, 200);
    EXPECT_EQ(read().status, 200);
    EXPECT_EQ(read().status, 403);

    // The program's own folders are judged by where a path really leads, links and ".." resolved.
    fs::create_symlink(root() / "secret.txt", dataFolder / "link.txt");
    for (const std::string& escape : {fileUrl(dataFolder / "link.txt"), fileUrl(dataFolder / ".." / ".." / "secret.txt"),
                                      fileUrl(tempFolder / ".." / "secret.txt"), fileUrl(root() / "secret.txt")}) {
        EXPECT_EQ(request("GET", urlRequest(escape)).status, 403) << escape;
    }
}

TEST_F(SchemeTest, UrlReadsHttpBodiesAndTakesAnErrorStatusAsAFailedRead) {
    const LocalHttpServer server({{"/drug-list.json", {200, "[\"aspirin\"]"}}, {"/gone", {410, "gone page"}}});
    EXPECT_EQ(request("GET", urlRequest(server.url("/drug-list.json"))),
              (StatusAnswer{200, AppSchemeHandler::responseHeaders(std::nullopt, 11), "[\"aspirin\"]"}));
    EXPECT_EQ(request("GET", urlRequest(server.url("/gone"))), (StatusAnswer{502, dataFields, std::nullopt}));
    EXPECT_EQ(request("GET", urlRequest(server.url("/missing"))).status, 502);
    EXPECT_EQ(request("GET", urlRequest("http://127.0.0.1:1/closed")).status, 502);

    // An http URL without a host is a failed read like any other, not a broken assertion in the HTTP
    // library: the page chooses the URL.
    int complaints = 0;
    const GLogFunc previous = g_log_set_default_handler(
        [](const gchar*, GLogLevelFlags level, const gchar*, gpointer counter) {
            if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_ERROR)) != 0) {
                ++*static_cast<int*>(counter);
            }
        },
        &complaints);
    for (const char* hostless : {"http:///x", "http://", "https:///drug-list.json", "http:x"}) {
        EXPECT_EQ(request("GET", urlRequest(hostless)), (StatusAnswer{502, dataFields, std::nullopt})) << hostless;
    }
    g_log_set_default_handler(previous, nullptr);
    EXPECT_EQ(complaints, 0);
}

} // namespace
} // namespace tavelmoor::testing
