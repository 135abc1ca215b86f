// The app's own host: the web application's files, read only, from its folder.

#include "platform/BundleResources.h"
#include "platform/Failure.h"
#include "platform/FileContents.h"
#include "platform/FileNames.h"
#include "scheme/AppSchemeHandler.h"
#include "scheme/AssetFiles.h"
#include "storage/FileTypes.h"
#include "storage/PathWalk.h"

#include <filesystem>
#include <system_error>

namespace tavelmoor {

namespace {

constexpr const char* htmlType = "text/html";

} // namespace

std::optional<std::string> webAppResourceURL(const std::string& name) {
    const auto folder = bundle::webAppFolder();
    if (!folder) {
        return std::nullopt;
    }
    std::string entry = *folder + name;
    std::error_code error;
    const bool found = std::filesystem::exists(entry, error);
    // Only an entry that is truly absent lets the search go on to the next: one that the system cannot
    // look at fails the request rather than be answered by another entry or as missing.
    if (error) {
        throw Failure(FailureKind::unforeseen, "Cannot look for " + entry + ": " + error.message());
    }
    if (!found) {
        return std::nullopt;
    }
    return entry;
}

std::optional<ResolvedAsset> resolveAssetFile(const std::string& path) {
    if (!path.empty() && path.back() == '/') {
        if (auto entry = webAppResourceURL(path + "index.html")) {
            return ResolvedAsset{std::move(*entry), htmlType};
        }
        return std::nullopt;
    }
    if (!fileNames::extensionOf(path).empty()) {
        if (auto entry = webAppResourceURL(path)) {
            return ResolvedAsset{std::move(*entry), mimeTypeForPath(path)};
        }
    }
    if (auto entry = webAppResourceURL(path + ".html")) {
        return ResolvedAsset{std::move(*entry), htmlType};
    }
    if (auto entry = webAppResourceURL(path + "/index.html")) {
        return ResolvedAsset{std::move(*entry), htmlType};
    }
    return std::nullopt;
}

SchemeAnswer AppSchemeHandler::handleAssetRequest(const SchemeRequest& request, const UrlParts& url) {
    // One slash only: "/docs//" still names the folder "docs" and finds its index.
    std::string path = fileNames::withoutTrailingSlashes(url.path, 1);
    if (path.empty() || path.front() != '/') {
        path = "/" + path;
    }
    if (!staysInsideFolder(path)) {
        throw Failure(FailureKind::refused, "The path leaves the web application's folder.");
    }
    const auto entry = resolveAssetFile(path);
    if (!entry) {
        throw Failure(FailureKind::notFound, "No entry of the web application answers " + path);
    }
    // Not found only when nothing readable is there; any other failure to read is a failure.
    std::string bytes = readFileContents(entry->filePath);
    // The plain form: no status and no header fields of its own; the view takes the type from it.
    SchemeAnswer::PlainForm response{entry->mimeType, static_cast<std::int64_t>(bytes.size()), "utf-8"};
    return SchemeAnswer{request.url, std::move(response), std::move(bytes)};
}

} // namespace tavelmoor
