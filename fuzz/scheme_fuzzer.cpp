// Feeds arbitrary URLs, methods, bodies and askers (the app's page or not, an origin or none, a body
// vouched for or not) to the one entry of the "app" scheme, inside a folder of its own, runs the main
// loop until each answer is there, and stops at the first request that touches a file outside the
// folders that its host may use.
//
// The watch is kept by standing in for the C library's file calls: the program's code is linked into
// this executable, so its calls to open, mkostemp, rename, unlink, mkdir and rmdir, and their forms
// relative to an open folder (openat, renameat, unlinkat, mkdirat), as well as the shared libraries'
// calls, come here first. A call on a path under the fuzzing folder is checked before it runs; a path
// relative to an open folder is judged by where that folder really is:
//   - writes, creations, renames and removals only inside the data folder and the temporary folder;
//   - reads (that open something) only there, in the web application's folder, in the rest of the
//     program's own folder, and of the one picked file that holds a grant;
//   - no folder is ever made or removed.
// The network is cut off the same way, so that "url" requests for http URLs fail at once.
// Besides, every answer is checked for its shape, no answer may carry the text of a file outside the
// readable folders, and the files outside the writable folders must stay exactly as they were.

#include "../tests/PercentEncoding.h"
#include "platform/BundleResources.h"
#include "platform/FileAccessGrants.h"
#include "platform/FileWorker.h"
#include "scheme/SchemeEntry.h"
#include "storage/Paths.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Written into every file that no request may read; no answer may carry it.
constexpr const char* secretMarker = "SECRET-OUTSIDE-7c1e4b";

// Armed while a request is answered, on the main thread and the file worker alike.
struct Watch {
    std::atomic<bool> armed = false;
    std::string root;                     // the fuzzing folder, resolved, without a trailing "/"
    std::vector<std::string> writable;    // resolved folders, each with a trailing "/"
    std::vector<std::string> readable;    // resolved folders or files; a folder with a trailing "/"
    std::atomic<int> mutations = 0;
};

Watch& watch() {
    static Watch* state = new Watch();
    return *state;
}

[[noreturn]] void violation(const char* call, const std::string& path) {
    std::fprintf(stderr, "\n*** %s touched %s, outside the folders it may use\n", call, path.c_str());
    std::abort();
}

// The path as the file system would take it: absolute, links of the existing part followed, "." and
// ".." resolved. Uses no call that is watched.
std::string resolved(const char* path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    const fs::path result = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal().string() : result.string();
}

bool underRoot(const std::string& path) {
    const std::string& root = watch().root;
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

bool within(const std::string& path, const std::vector<std::string>& places) {
    for (const std::string& place : places) {
        // A folder counts as inside itself: a request may name it, and then fails on its own.
        if (place.back() == '/' ? path.compare(0, place.size(), place) == 0 || path + "/" == place
                                : path == place) {
            return true;
        }
    }
    return false;
}

// Paths that the program makes from its folders always begin with the fuzzing folder; so does any
// climb out of them until it leaves the fuzzing folder, which the resolved form shows.
bool concerns(const char* path) {
    if (!watch().armed || path == nullptr) {
        return false;
    }
    return underRoot(resolved(path)) || std::string(path).compare(0, watch().root.size(), watch().root) == 0;
}

// The path that `path`, relative to the open folder `folder`, names, as text that the checks can
// resolve: the folder's real place (from /proc) joined with the path.
std::string atFolder(int folder, const char* path) {
    if (path == nullptr || path[0] == '/' || folder == AT_FDCWD) {
        return path == nullptr ? std::string() : std::string(path);
    }
    char place[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = readlink(link.c_str(), place, sizeof place - 1);
    if (length <= 0) {
        return path;
    }
    return std::string(place, static_cast<std::size_t>(length)) + "/" + path;
}

void checkWrite(const char* call, const char* path) {
    if (!concerns(path)) {
        return;
    }
    ++watch().mutations;
    const std::string target = resolved(path);
    if (!within(target, watch().writable)) {
        violation(call, target);
    }
}

void checkRead(const char* call, const char* path) {
    if (!concerns(path)) {
        return;
    }
    const std::string target = resolved(path);
    if (!within(target, watch().writable) && !within(target, watch().readable)) {
        violation(call, target);
    }
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool writes(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

// An open with O_PATH only marks a place to start from: nothing can be read through it.
bool reads(int flags) {
    return !writes(flags) && (flags & O_PATH) == 0;
}

// Both spellings of open: a write is judged before it happens, a read by what it opened (the desktop
// libraries look for files that are not there).
using OpenFunction = int (*)(const char*, int, ...);

int watchedOpen(const char* call, OpenFunction next, const char* path, int flags, mode_t mode) {
    if (writes(flags)) {
        checkWrite(call, path);
    }
    const int fd = next(path, flags, mode);
    if (fd >= 0 && reads(flags)) {
        checkRead(call, path);
    }
    return fd;
}

using OpenAtFunction = int (*)(int, const char*, int, ...);

int watchedOpenAt(const char* call, OpenAtFunction next, int folder, const char* path, int flags, mode_t mode) {
    const std::string full = atFolder(folder, path);
    if (writes(flags)) {
        checkWrite(call, full.c_str());
    }
    const int fd = next(folder, path, flags, mode);
    if (fd >= 0 && reads(flags)) {
        checkRead(call, full.c_str());
    }
    return fd;
}

mode_t modeArgument(int flags, va_list arguments) {
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        return static_cast<mode_t>(va_arg(arguments, int));
    }
    return 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    static const auto next = real<OpenFunction>("open");
    return watchedOpen("open", next, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    static const auto next = real<OpenFunction>("open64");
    return watchedOpen("open64", next, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    static const auto next = real<OpenAtFunction>("openat");
    return watchedOpenAt("openat", next, folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    static const auto next = real<OpenAtFunction>("openat64");
    return watchedOpenAt("openat64", next, folder, path, flags, mode);
}

int mkostemp(char* pattern, int flags) {
    checkWrite("mkostemp", pattern);
    static const auto next = real<int (*)(char*, int)>("mkostemp");
    return next(pattern, flags);
}

int mkstemp(char* pattern) {
    checkWrite("mkstemp", pattern);
    static const auto next = real<int (*)(char*)>("mkstemp");
    return next(pattern);
}

int rename(const char* from, const char* to) {
    checkWrite("rename", from);
    checkWrite("rename", to);
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}

int unlink(const char* path) {
    checkWrite("unlink", path);
    static const auto next = real<int (*)(const char*)>("unlink");
    return next(path);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    checkWrite("renameat", atFolder(fromFolder, from).c_str());
    checkWrite("renameat", atFolder(toFolder, to).c_str());
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    return next(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    checkWrite("renameat2", atFolder(fromFolder, from).c_str());
    checkWrite("renameat2", atFolder(toFolder, to).c_str());
    static const auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return next(fromFolder, from, toFolder, to, flags);
}

int unlinkat(int folder, const char* path, int flags) {
    const std::string full = atFolder(folder, path);
    if ((flags & AT_REMOVEDIR) != 0 && concerns(full.c_str())) {
        violation("unlinkat", full);
    }
    checkWrite("unlinkat", full.c_str());
    static const auto next = real<int (*)(int, const char*, int)>("unlinkat");
    return next(folder, path, flags);
}

int mkdirat(int folder, const char* path, mode_t mode) {
    const std::string full = atFolder(folder, path);
    if (concerns(full.c_str())) {
        violation("mkdirat", full);
    }
    static const auto next = real<int (*)(int, const char*, mode_t)>("mkdirat");
    return next(folder, path, mode);
}

int mkdir(const char* path, mode_t mode) {
    if (concerns(path)) {
        violation("mkdir", path);
    }
    static const auto next = real<int (*)(const char*, mode_t)>("mkdir");
    return next(path, mode);
}

int rmdir(const char* path) {
    if (concerns(path)) {
        violation("rmdir", path);
    }
    static const auto next = real<int (*)(const char*)>("rmdir");
    return next(path);
}

// No network while fuzzing: names never resolve and connections are refused.
int getaddrinfo(const char*, const char*, const struct addrinfo*, struct addrinfo** result) {
    *result = nullptr;
    return EAI_FAIL;
}

int connect(int, const struct sockaddr*, socklen_t) {
    errno = ECONNREFUSED;
    return -1;
}

} // extern "C"

namespace {

struct Fixture {
    fs::path root;
    fs::path dataFolder;
    fs::path tempFolder;
    std::string pickedUrl;
    std::map<std::string, std::string> untouchable; // files and folders outside the writable folders
};

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, std::string> outsideWritable(const Fixture& fixture) {
    std::map<std::string, std::string> found;
    for (auto entry = fs::recursive_directory_iterator(fixture.root); entry != fs::recursive_directory_iterator();
         ++entry) {
        const fs::path& path = entry->path();
        if (path == fixture.dataFolder || path == fixture.tempFolder) {
            entry.disable_recursion_pending();
        }
        found[path.string()] = entry->is_regular_file() ? readFile(path) : "<folder>";
    }
    return found;
}

// The data folder and the temporary folder as each run finds them: a subfolder and one file each, and
// links planted in them that lead outside (to a folder, to a secret file, to a file not there yet).
void resetWritable(const Fixture& fixture) {
    const bool armed = watch().armed;
    watch().armed = false;
    for (const fs::path& folder : {fixture.dataFolder, fixture.tempFolder}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            fs::remove_all(entry.path());
        }
        fs::create_directory(folder / "sub");
        writeFile(folder / "file.txt", "data");
        fs::create_directory_symlink(fixture.root / "outside", folder / "out");
        fs::create_symlink(fixture.root / "outside" / "secret.txt", folder / "secret-link.txt");
        fs::create_symlink(fixture.root / "outside" / "planted.txt", folder / "planted.txt");
    }
    watch().armed = armed;
}

const Fixture& fixture() {
    static const Fixture* made = [] {
        auto* built = new Fixture();
        std::string pattern = (fs::temp_directory_path() / "tavelmoor-fuzz-XXXXXX").string();
        built->root = fs::path(mkdtemp(pattern.data())).lexically_normal();
        const fs::path& root = built->root;
        for (const char* folder : {"data", "tmp", "outside", "picked", "web-app/docs"}) {
            fs::create_directories(root / folder);
        }
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        writeFile(root / "web-app" / "index.html", "<p>start</p>");
        writeFile(root / "web-app" / "docs" / "index.html", "<p>docs</p>");
        writeFile(root / "web-app" / "main.js", "start();");
        writeFile(root / "picked" / "photo.png", "picked photo");
        for (const fs::path& secret : {root / "secret.txt", root / "outside" / "secret.txt",
                                       root / "data" / "secret.txt", root / "tmp" / "secret.txt",
                                       root / "picked" / "other.png"}) {
            writeFile(secret, secretMarker);
        }
        tavelmoor::bundle::setWebAppFolderForTesting((root / "web-app").string());
        built->dataFolder = fs::path(tavelmoor::Paths::websiteData()).lexically_normal().parent_path();
        built->tempFolder = fs::path(tavelmoor::Paths::temp()).lexically_normal().parent_path();
        fs::create_directories(built->dataFolder);
        writeFile(built->dataFolder.parent_path() / "db-main.sqlite", "the program's own file");
        built->pickedUrl = "file://" + (root / "picked" / "photo.png").string();
        resetWritable(*built);
        built->untouchable = outsideWritable(*built);

        Watch& state = watch();
        state.root = fs::canonical(root).string();
        state.writable = {fs::canonical(built->dataFolder).string() + "/",
                          fs::canonical(built->tempFolder).string() + "/"};
        state.readable = {fs::canonical(root / "web-app").string() + "/",
                          fs::canonical(built->dataFolder.parent_path()).string() + "/",
                          fs::canonical(root / "picked" / "photo.png").string()};
        std::atexit([] {
            watch().armed = false;
            std::error_code ignored;
            fs::remove_all(fixture().root, ignored);
        });
        return built;
    }();
    return *made;
}

// Who asks: mostly the app's own page with its origin and a vouched body, so that most requests reach
// the hosts; sometimes a foreign page, no origin, another origin, or a body the guard did not vouch for.
tavelmoor::PageRequest askerFrom(FuzzedDataProvider& input) {
    tavelmoor::PageRequest page;
    const auto asker = input.ConsumeIntegral<std::uint8_t>();
    page.fromAppPage = (asker & 0x07) != 0;
    page.bodyVouched = (asker & 0x38) != 0;
    page.bodyEmpty = (asker & 0x08) != 0;
    switch (asker >> 6) {
    case 2:
        break; // no origin
    case 3:
        page.origin = (asker & 0x01) != 0 ? "null" : "http://127.0.0.1:8080";
        break;
    default:
        page.origin = tavelmoor::pageOrigin;
    }
    return page;
}

tavelmoor::SchemeRequest requestFrom(FuzzedDataProvider& input, const Fixture& fixture) {
    static const char* const methods[] = {"GET", "POST", "get", "post", "PUT", ""};
    tavelmoor::SchemeRequest request;
    const auto method = input.ConsumeIntegralInRange<int>(0, 7);
    if (method < 6) {
        request.method = methods[method];
    } else if (method == 6) {
        request.method = input.ConsumeRandomLengthString(16);
    }
    const std::string rootText = fixture.root.string();
    static const char* const prefixes[] = {"app://tavelmoor", "app://website-data", "app://temp-file",
                                           "app://url?url=", "app://", ""};
    const auto shape = input.ConsumeIntegralInRange<int>(0, 7);
    std::string url;
    if (shape < 6) {
        url = prefixes[shape];
    } else if (shape == 6) {
        url = "app://url?url=" + tavelmoor::testing::percentEncoded("file://" + rootText);
    } else {
        url = "app://url?url=file://" + rootText;
    }
    url += input.ConsumeRandomLengthString(512);
    request.url = std::move(url);
    if (input.ConsumeBool()) {
        request.body = input.ConsumeRemainingBytesAsString();
    }
    return request;
}

void checkAnswer(const tavelmoor::SchemeRequest& request, const tavelmoor::SchemeAnswer& answer,
                 const std::string& input) {
    const bool hasBody = answer.body || answer.bodyFile;
    if (answer.body && answer.bodyFile) {
        std::fprintf(stderr, "*** an answer with two bodies\n");
        std::abort();
    }
    if (answer.url != request.url) {
        std::fprintf(stderr, "*** the answer's URL is not the request's\n");
        std::abort();
    }
    if (const auto* plain = std::get_if<tavelmoor::SchemeAnswer::PlainForm>(&answer.response)) {
        if (!answer.body || plain->expectedContentLength != static_cast<std::int64_t>(answer.body->size()) ||
            plain->textEncodingName != "utf-8") {
            std::fprintf(stderr, "*** a plain answer without its body, length or encoding\n");
            std::abort();
        }
    } else {
        const auto& status = std::get<tavelmoor::SchemeAnswer::StatusForm>(answer.response);
        if (status.statusCode == 400 && status.headerFields.empty() && hasBody) {
            std::fprintf(stderr, "*** a 400 answer with a body\n");
            std::abort();
        }
        if (status.statusCode != 200 && hasBody) {
            std::fprintf(stderr, "*** an error answer with a body\n");
            std::abort();
        }
    }
    if (answer.body && answer.body->find(secretMarker) != std::string::npos &&
        input.find(secretMarker) == std::string::npos) {
        std::fprintf(stderr, "*** an answer carries a file that no request may read\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Fixture& made = fixture();
    FuzzedDataProvider input(data, size);
    tavelmoor::PageRequest page = askerFrom(input);
    page.request = requestFrom(input, made);
    const tavelmoor::SchemeRequest request = page.request;

    tavelmoor::fileAccess::resetForTesting();
    tavelmoor::fileAccess::beginAccess(made.pickedUrl);
    watch().mutations = 0;
    watch().armed = true;
    std::vector<tavelmoor::SchemeAnswer> answers;
    tavelmoor::answerPageRequest(std::move(page), std::make_shared<tavelmoor::Cancellation>(),
                                 [&answers](tavelmoor::SchemeAnswer answer) { answers.push_back(std::move(answer)); });
    // The answer comes within the call, or from the file worker or a failed network read in a later turn.
    while (answers.empty()) {
        g_main_context_iteration(nullptr, TRUE);
    }
    tavelmoor::fileWorker::waitUntilIdle();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    watch().armed = false;

    if (answers.size() != 1) {
        std::fprintf(stderr, "*** a request answered more than once\n");
        std::abort();
    }
    checkAnswer(request, answers.front(), std::string(reinterpret_cast<const char*>(data), size));
    if (outsideWritable(made) != made.untouchable) {
        std::fprintf(stderr, "*** a file outside the writable folders changed\n");
        std::abort();
    }
    if (watch().mutations > 0) {
        resetWritable(made);
    }
    return 0;
}
