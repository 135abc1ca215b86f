// The host "url": the bytes of the URL named by the query item "url", above all a file that the user
// picked.

#include "platform/Failure.h"
#include "platform/FileAccessGrants.h"
#include "platform/FileContents.h"
#include "platform/FileWorker.h"
#include "platform/HttpReader.h"
#include "platform/InsideFolder.h"
#include "scheme/AppSchemeHandler.h"
#include "scheme/PendingAnswer.h"
#include "scheme/UrlRead.h"
#include "storage/Paths.h"

#include <filesystem>
#include <system_error>

namespace tavelmoor {

namespace {

std::string namedUrl(const UrlParts& url) {
    if (!url.query) {
        throw Failure(FailureKind::malformed, "The request names no URL.");
    }
    const auto items = queryItems(*url.query);
    if (!items) {
        throw Failure(FailureKind::malformed, "The query cannot be read.");
    }
    for (const QueryItem& item : *items) {
        if (item.name == "url") {
            if (!item.value) {
                throw Failure(FailureKind::malformed, "The item \"url\" has no value.");
            }
            return *item.value;
        }
    }
    throw Failure(FailureKind::malformed, "The request names no URL.");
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
    throw Failure(FailureKind::refused, "No access to " + path);
}

} // namespace

UrlReadPlan planUrlRead(const UrlParts& url) {
    UrlReadPlan plan;
    plan.target = namedUrl(url);
    const auto parts = splitUrl(plan.target);
    if (!parts || !parts->scheme) {
        throw Failure(FailureKind::malformed, "Not a URL: " + plan.target);
    }
    if (*parts->scheme == "file") {
        const auto path = localPathOfFileUrl(plan.target);
        if (!path) {
            throw Failure(FailureKind::refused, "Not a local file: " + plan.target);
        }
        planLocalFile(plan, *path);
        return plan;
    }
    if (*parts->scheme == "http" || *parts->scheme == "https") {
        plan.source = UrlReadPlan::Source::web;
        return plan;
    }
    throw Failure(FailureKind::refused, "URLs of this scheme are not read: " + plan.target);
}

// A failure keeps its kind: "not found" only when nothing is there.
FileBody readPlannedFile(const UrlReadPlan& plan) {
    if (plan.folder.empty()) {
        return fileBodyOf(openRegularFile(plan.path), plan.path);
    }
    return fileBodyOf(insideFolder::openFile(plan.folder, plan.path), plan.folder + plan.path);
}

void urlReadFailed(const UrlReadPlan& plan) {
    if (plan.tookGrant) {
        fileAccess::beginAccess(plan.target);
    }
}

SchemeAnswer urlReadAnswer(const SchemeRequest& request, FileBody body) {
    return fileAnswer(request, std::nullopt, std::move(body));
}

void AppSchemeHandler::handleUrlRequest(const std::shared_ptr<PendingAnswer>& answer, const UrlParts& url) {
    const UrlReadPlan plan = planUrlRead(url);
    // Runs also when no one waits for the answer any more, so that a failed read gives its grant back.
    const auto finish = [answer, plan](Outcome<FileBody> read) {
        answer->continueWith("The read of a \"url\" request", [&] {
            if (!read.succeeded()) {
                urlReadFailed(plan);
                answer->fail(read.failure());
                return;
            }
            answer->give(urlReadAnswer(answer->request(), std::move(read.value())));
        });
    };

    if (plan.source == UrlReadPlan::Source::localFile) {
        fileWorker::run<Outcome<FileBody>>(
            answer->orderKeys(plan.folder, plan.path),
            [plan] { return Outcome<FileBody>::of([&] { return readPlannedFile(plan); }); }, finish,
            [finish] { finish(Failure(FailureKind::unforeseen, "The read of the file failed.")); });
        return;
    }
    const auto read = [finish](Outcome<std::string> bytes) {
        finish(bytes.succeeded() ? Outcome<FileBody>(FileBody(std::move(bytes.value())))
                                 : Outcome<FileBody>(bytes.failure()));
    };
    readHttpUrlAsync(plan.target, httpReadLimits(), answer->request().httpReadShare, answer->cancellation(), read);
}

} // namespace tavelmoor
