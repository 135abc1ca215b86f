/*
 * Checks the URL helpers against tables of inputs: `splitUrl` splitting into scheme, host, path
 * and query; `queryItems` parsing a query into name and value pairs; and `localPathOfFileUrl`
 * turning only local file URLs into paths. Each case pins either a decoded result or a refusal.
 * The last test shows that file access grants are counted per decoded local path, so differently
 * spelled URLs for one file add to the same count.
 */
#include "platform/FileAccessGrants.h"
#include "platform/UrlParts.h"

#include <gtest/gtest.h>

namespace tavelmoor::testing {
namespace {

// The path is percent-decoded but not normalized: ".." steps, doubled slashes and an encoded NUL
// come through as written, so "/a/../../x" stays as it is.
TEST(UrlPartsTest, SplitsHostAndPathDecodedKeepingEveryDotStep) {
    const struct {
        std::string url;
        std::optional<std::string> host;
        std::string path;
        // The text after "?" and before "#", left percent-encoded, as in "url=file%3A%2F%2F%2Fa";
        // nullopt when there is no "?".
        std::optional<std::string> query;
    } cases[] = {
        {"app://tavelmoor", "tavelmoor", "", std::nullopt},
        {"app://tavelmoor/", "tavelmoor", "/", std::nullopt},
        {"app://temp%2Dfile/a%20b.txt", "temp-file", "/a b.txt", std::nullopt},
        {"app://Website-Data/x", "Website-Data", "/x", std::nullopt},
        {"app://website-data/a/../../x", "website-data", "/a/../../x", std::nullopt},
        {"app://website-data/..%2Fx", "website-data", "/../x", std::nullopt},
        {"app://website-data/%2E%2e/x", "website-data", "/../x", std::nullopt},
        {"app://website-data//a//b", "website-data", "//a//b", std::nullopt},
        {"app://website-data/a%00b", "website-data", std::string("/a\0b", 4), std::nullopt},
        {"app://user:pw@website-data:8080/f?x=1#frag", "website-data", "/f", "x=1"},
        {"app://url?url=file%3A%2F%2F%2Fa", "url", "", "url=file%3A%2F%2F%2Fa"},
        {"app:///x", "", "/x", std::nullopt},
        {"app:/x", std::nullopt, "/x", std::nullopt},
        {"app:x", std::nullopt, "x", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parts = splitUrl(c.url);
        ASSERT_TRUE(parts.has_value()) << c.url;
        EXPECT_EQ(parts->host, c.host) << c.url;
        EXPECT_EQ(parts->path, c.path) << c.url;
        EXPECT_EQ(parts->query, c.query) << c.url;
    }
    // Refused: a bad escape in the path or the host, a port above 65535, and a raw NUL byte, which
    // is kept only because the length 19 is given explicitly.
    const std::string cannotBeSplit[] = {"app://website-data/a%zz", "app://web%site/", "app://h:99999/",
                                         std::string("app://tavelmoor/a\0b", 19)};
    for (const std::string& broken : cannotBeSplit) {
        EXPECT_FALSE(splitUrl(broken).has_value()) << broken;
    }
    // The scheme comes back in lower case, whatever its spelling.
    EXPECT_EQ(splitUrl("FILE:///x")->scheme, std::optional<std::string>("file"));
}

TEST(UrlPartsTest, QueryItemsKeepOrderAndDuplicatesAndTellAMissingValue) {
    using Items = std::vector<QueryItem>;
    // Values are decoded ("a%26b" becomes "a&b"), duplicates keep their order, a name without "="
    // has no value, and "e=" has an empty one.
    EXPECT_EQ(queryItems("url=a%26b&x&url=second&=v&e="),
              (Items{{"url", "a&b"}, {"x", std::nullopt}, {"url", "second"}, {"", "v"}, {"e", ""}}));
    // Even an empty query yields one item, with an empty name and no value.
    EXPECT_EQ(queryItems(""), (Items{{"", std::nullopt}}));
    EXPECT_EQ(queryItems("a+b=c+d"), (Items{{"a+b", "c+d"}})); // "+" is not a space here
    // One bad escape refuses the whole query rather than dropping that item.
    EXPECT_EQ(queryItems("a=%zz"), std::nullopt);
}

TEST(UrlPartsTest, LocalPathsOnlyForLocalFileUrls) {
    // Only an empty host or "localhost" counts as local; the scheme may be in any case, and the
    // query and fragment are dropped.
    EXPECT_EQ(localPathOfFileUrl("file:///tmp/a%20b"), std::optional<std::string>("/tmp/a b"));
    EXPECT_EQ(localPathOfFileUrl("file://localhost/tmp/a"), std::optional<std::string>("/tmp/a"));
    EXPECT_EQ(localPathOfFileUrl("FILE:///tmp/a?q#f"), std::optional<std::string>("/tmp/a"));
    for (const char* notLocal : {"file://elsewhere/tmp/a", "file:tmp/a", "http://host/tmp/a", "/tmp/a",
                                 "file:///tmp/a%00b", "file:///tmp/a%zz"}) {
        EXPECT_EQ(localPathOfFileUrl(notLocal), std::nullopt) << notLocal;
    }
}

// Grants are keyed by the decoded path, so the two spellings below grant the same file twice and
// need two ends.
TEST(FileAccessGrantsTest, EachBeginIsBalancedByOneEndWhateverTheSpelling) {
    fileAccess::resetForTesting();
    fileAccess::beginAccess("file:///picked/a%20b.png");
    fileAccess::beginAccess("file://localhost/picked/a b.png");
    fileAccess::beginAccess("http://example.org/a.png"); // not a file: grants nothing
    EXPECT_TRUE(fileAccess::isGranted("/picked/a b.png"));
    // A grant covers exactly the file, not the folder it is in.
    EXPECT_FALSE(fileAccess::isGranted("/picked"));

    // The first end drops the count from two to one, so the file stays granted.
    EXPECT_TRUE(fileAccess::endAccess("file:///picked/a%20b.png"));
    EXPECT_TRUE(fileAccess::isGranted("/picked/a b.png"));
    EXPECT_TRUE(fileAccess::endAccess("file:///picked/a%20b.png"));
    EXPECT_FALSE(fileAccess::isGranted("/picked/a b.png"));
    // An end with no grant left returns false, as does an end for a URL that is not a file.
    EXPECT_FALSE(fileAccess::endAccess("file:///picked/a%20b.png"));
    EXPECT_FALSE(fileAccess::endAccess("http://example.org/a.png"));
}

} // namespace
} // namespace tavelmoor::testing
