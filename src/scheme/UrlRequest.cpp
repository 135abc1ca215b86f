// The host "url": the bytes of the URL named by the query item "url", above all a file that the user
// picked.

#include "platform/Failure.h"
#include "platform/FileAccessGrants.h"
#include "platform/FileContents.h"
#include "platform/HttpReader.h"
#include "scheme/AppSchemeHandler.h"
#include "scheme/SchemeFailure.h"
#include "scheme/UrlRead.h"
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
void planLocalFile(UrlReadPlan& plan, const std::string& path) {
    plan.source = UrlReadPlan::Source::localFile;
    if (fileAccess::isGranted(path)) {
        plan.path = path;
        plan.tookGrant = fileAccess::endAccess(plan.target);
        return;
    }
    if (const auto resolved = resolvedPath(path);
        resolved && (liesInside(*resolved, Paths::appSupport()) || liesInside(*resolved, Paths::temp()))) {
        plan.path = *resolved;
        return;
    }
    throw SchemeFailure(failureStatus::refused, "No access to " + path);
}

} // namespace

UrlReadPlan planUrlRead(const UrlParts& url) {
    UrlReadPlan plan;
    plan.target = namedUrl(url);
    const auto parts = splitUrl(plan.target);
    if (!parts || !parts->scheme) {
        throw SchemeFailure(failureStatus::malformed, "Not a URL: " + plan.target);
    }
    if (*parts->scheme == "file") {
        const auto path = localPathOfFileUrl(plan.target);
        if (!path) {
            throw SchemeFailure(failureStatus::refused, "Not a local file: " + plan.target);
        }
        planLocalFile(plan, *path);
        return plan;
    }
    if (*parts->scheme == "http" || *parts->scheme == "https") {
        plan.source = UrlReadPlan::Source::web;
        return plan;
    }
    throw SchemeFailure(failureStatus::refused, "URLs of this scheme are not read: " + plan.target);
}

std::string readPlannedFile(const std::string& path) {
    try {
        return readFileContents(path);
    } catch (const Failure& failure) {
        throw SchemeFailure(failureStatus::notFound, failure.what());
    }
}

void urlReadFailed(const UrlReadPlan& plan) {
    if (plan.tookGrant) {
        fileAccess::beginAccess(plan.target);
    }
}

SchemeAnswer urlReadAnswer(const SchemeRequest& request, std::string bytes) {
    auto fields = AppSchemeHandler::responseHeaders(std::nullopt, static_cast<std::int64_t>(bytes.size()));
    return SchemeAnswer{request.url, SchemeAnswer::StatusForm{200, std::move(fields)}, std::move(bytes)};
}

SchemeAnswer AppSchemeHandler::handleUrlRequest(const SchemeRequest& request, const UrlParts& url) {
    const UrlReadPlan plan = planUrlRead(url);
    std::string bytes;
    try {
        if (plan.source == UrlReadPlan::Source::localFile) {
            bytes = readPlannedFile(plan.path);
        } else {
            try {
                bytes = readHttpUrl(plan.target);
            } catch (const Failure& failure) {
                throw SchemeFailure(failureStatus::readFailed, failure.what());
            }
        }
    } catch (...) {
        urlReadFailed(plan);
        throw;
    }
    return urlReadAnswer(request, std::move(bytes));
}

} // namespace tavelmoor
