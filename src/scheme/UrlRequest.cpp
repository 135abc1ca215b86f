// The host "url": the bytes of the URL named by the query item "url", above all a file that the user
// picked.

#include "platform/Failure.h"
#include "platform/FileAccessGrants.h"
#include "platform/FileContents.h"
#include "platform/HttpReader.h"
#include "scheme/AppSchemeHandler.h"
#include "scheme/SchemeFailure.h"
#include "storage/Paths.h"

#include <filesystem>
#include <system_error>

namespace tavelmoor {

namespace {

std::string namedUrl(const UrlParts& url) {
    if (!url.query) {
        throw SchemeFailure(failureStatus::malformed, "The request names no URL.");
    }
    const auto items = queryItems(*url.query);
    if (!items) {
        throw SchemeFailure(failureStatus::malformed, "The query cannot be read.");
    }
    for (const QueryItem& item : *items) {
        if (item.name == "url") {
            if (!item.value) {
                throw SchemeFailure(failureStatus::malformed, "The item \"url\" has no value.");
            }
            return *item.value;
        }
    }
    throw SchemeFailure(failureStatus::malformed, "The request names no URL.");
}

// `path` with every link of the part that exists and every "." and ".." resolved; what does not exist
// yet is taken as written.
std::optional<std::string> resolvedPath(const std::string& path) {
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    return resolved.string();
}

// Whether the resolved `path` lies inside `root` (which ends with "/").
bool liesInside(const std::string& path, const std::string& root) {
    const auto resolvedRoot = resolvedPath(root);
    return resolvedRoot && path.size() > resolvedRoot->size() + 1 &&
           path.compare(0, resolvedRoot->size() + 1, *resolvedRoot + "/") == 0;
}

// The program runs outside any sandbox, so a page could otherwise read every file of the user. A file
// is read only while the user's pick of it holds a grant, or when it lies in the program's own folders.
std::string readLocalFile(const std::string& path) {
    std::string readable;
    if (fileAccess::isGranted(path)) {
        readable = path;
    } else if (const auto resolved = resolvedPath(path);
               resolved && (liesInside(*resolved, Paths::appSupport()) || liesInside(*resolved, Paths::temp()))) {
        readable = *resolved;
    } else {
        throw SchemeFailure(failureStatus::refused, "No access to " + path);
    }
    try {
        return readFileContents(readable);
    } catch (const Failure& failure) {
        throw SchemeFailure(failureStatus::notFound, failure.what());
    }
}

std::string readNamedUrl(const std::string& target) {
    const auto parts = splitUrl(target);
    if (!parts || !parts->scheme) {
        throw SchemeFailure(failureStatus::malformed, "Not a URL: " + target);
    }
    if (*parts->scheme == "file") {
        const auto path = localPathOfFileUrl(target);
        if (!path) {
            throw SchemeFailure(failureStatus::refused, "Not a local file: " + target);
        }
        return readLocalFile(*path);
    }
    if (*parts->scheme == "http" || *parts->scheme == "https") {
        try {
            return readHttpUrl(target);
        } catch (const Failure& failure) {
            throw SchemeFailure(failureStatus::readFailed, failure.what());
        }
    }
    throw SchemeFailure(failureStatus::refused, "URLs of this scheme are not read: " + target);
}

} // namespace

SchemeAnswer AppSchemeHandler::handleUrlRequest(const SchemeRequest& request, const UrlParts& url) {
    const std::string target = namedUrl(url);
    std::string bytes = readNamedUrl(target);
    // The read used up the pick's access; a URL without a grant is not changed.
    fileAccess::endAccess(target);
    auto fields = responseHeaders(std::nullopt, static_cast<std::int64_t>(bytes.size()));
    return SchemeAnswer{request.url, SchemeAnswer::StatusForm{200, std::move(fields)}, std::move(bytes)};
}

} // namespace tavelmoor
