// The host "url": the bytes of the URL named by the query item "url", above all a file that the user
// picked.

#include "platform/Failure.h"
#include "platform/FileAccessGrants.h"
#include "platform/FileContents.h"
#include "platform/HttpReader.h"
#include "platform/InsideFolder.h"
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

// `relative` when `path` lies below the folder `root` as it is written, or as the system resolves the
// folder's own links; what lies below is judged by the folder rule, never by the disk.
std::optional<std::string> pathBelow(const std::string& path, const std::filesystem::path& root) {
    const std::filesystem::path folder = root.has_filename() ? root : root.parent_path();
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
    for (const std::filesystem::path& candidate : {folder, error ? folder : resolved}) {
        const std::string prefix = candidate.string() + "/";
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
            std::string relative = path.substr(prefix.size());
            const auto steps = insideFolder::stepsBelow(relative);
            if (steps && !steps->empty()) {
                return relative;
            }
        }
    }
    return std::nullopt;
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
    for (const std::string& root : {Paths::appSupport(), Paths::temp()}) {
        if (auto relative = pathBelow(path, root)) {
            plan.folder = root;
            plan.path = std::move(*relative);
            return;
        }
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

FileBody readPlannedFile(const UrlReadPlan& plan) {
    try {
        if (plan.folder.empty()) {
            return readFileContents(plan.path);
        }
        return fileBodyOf(insideFolder::openFile(plan.folder, plan.path), plan.folder + plan.path);
    } catch (const insideFolder::LeavesFolder& failure) {
        throw SchemeFailure(failureStatus::refused, failure.what());
    } catch (const Failure& failure) {
        throw SchemeFailure(failureStatus::notFound, failure.what());
    }
}

void urlReadFailed(const UrlReadPlan& plan) {
    if (plan.tookGrant) {
        fileAccess::beginAccess(plan.target);
    }
}

SchemeAnswer urlReadAnswer(const SchemeRequest& request, FileBody body) {
    return fileAnswer(request, std::nullopt, std::move(body));
}

SchemeAnswer AppSchemeHandler::handleUrlRequest(const SchemeRequest& request, const UrlParts& url) {
    const UrlReadPlan plan = planUrlRead(url);
    FileBody bytes;
    try {
        if (plan.source == UrlReadPlan::Source::localFile) {
            bytes = readPlannedFile(plan);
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
