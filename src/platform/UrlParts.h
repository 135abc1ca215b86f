#pragma once

// A URL split into the parts that the program reads, with GLib's URI parser. The path keeps every "."
// and ".." step as written (percent-escaped ones included), so that whoever walks it sees them all.

#include <optional>
#include <string>
#include <vector>

namespace tavelmoor {

struct UrlParts {
    std::optional<std::string> scheme;      // lowercased; none for a relative reference
    std::optional<std::string> host;        // percent-decoded; none when the URL has no authority
    std::string path;                       // percent-decoded; empty when the URL has no path
    std::optional<std::string> query;       // still percent-encoded; none when there is no "?"
};

// One item of a query: "name=value", or "name" alone, which has no value.
struct QueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const QueryItem&) const = default;
};

// Splits `url` without resolving it against anything. None when it cannot be split: a bad
// percent-escape, a bad port, or a NUL character anywhere in the text. The port and the user name are
// dropped. Decoded parts may hold any byte, NUL included, so callers compare them as whole strings.
std::optional<UrlParts> splitUrl(const std::string& url);

// The items of a still-encoded query, in order, split at every "&" and at the first "=" of each, with
// names and values percent-decoded ("+" is not a space). None when an escape does not decode.
std::optional<std::vector<QueryItem>> queryItems(const std::string& encodedQuery);

// The local path that a "file" URL names ("file:///a%20b" is "/a b"), or none for any other URL: another
// scheme, a host other than none or "localhost", a relative path, or a path holding a NUL.
std::optional<std::string> localPathOfFileUrl(const std::string& url);

} // namespace tavelmoor
