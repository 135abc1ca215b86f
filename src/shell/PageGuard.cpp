#include "shell/PageGuard.h"

#include "scheme/AppSchemeHandler.h"

#include "platform/BundleResources.h"
#include "platform/GuardMark.h"


#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tavelmoor::pageGuard {

namespace {

constexpr const char* moduleName = "libtavelmoor-page-guard.so";
// Marks already used, remembered so that none vouches twice; far more than are ever in flight.
guardMark::MarkSet& usedMarks() {
    static auto* const marks = new guardMark::MarkSet(65536);
    return *marks;
}

// Any handler of a page leads the guard to the prototype that all of them share.
constexpr const char* anyHandlerName = "GetPref";

bool& isInstalled() {
    static bool installed = false;
    return installed;
}

// The key with which the guard signs the marks it hands out: known to this run alone, so that no page
// can sign one itself.
const std::string& secret() {
    static const std::string text = guardMark::randomHex(16);
    return text;
}

// A value of its own, so that the key and the signing secret are never one another.
const std::string& runMessageKey() {
    static const std::string text = guardMark::randomHex(16);
    return text;
}

// Beside the program in a build tree; else where the installation put it, found from the program's
// folder first so that a moved installation still finds its own.
std::optional<std::string> moduleFolder() {
    return bundle::firstBesideProgram({"web-process", TAVELMOOR_WEB_PROCESS_FROM_BINDIR, TAVELMOOR_WEB_PROCESS_INSTALLED},
                                      [](const std::filesystem::path& place) {
                                          std::error_code error;
                                          return std::filesystem::is_regular_file(place / moduleName, error);
                                      });
}

} // namespace

void install(WebKitWebContext* context) {
    const auto folder = moduleFolder();
    if (!folder) {
        g_warning("The page guard (%s) was not found: no message will be answered.", moduleName);
        return;
    }
    webkit_web_context_set_web_process_extensions_directory(context, folder->c_str());
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        context, g_variant_new("(ssss)", pageOrigin, anyHandlerName, secret().c_str(), runMessageKey().c_str()));
    isInstalled() = true;
}

bool installed() {
    return isInstalled();
}

BodyMark takeBodyMark(std::string& url) {
    const auto place = guardMark::find(url);
    if (!place) {
        return {};
    }
    const std::string value = url.substr(place->valueStart, place->valueEnd - place->valueStart);
    url.erase(place->itemStart, place->valueEnd - place->itemStart);
    if (!installed()) {
        return {};
    }
    auto vouch = guardMark::verified(secret(), value);
    // Each mark vouches for the one request it was armed for.
    if (!vouch || !usedMarks().add(vouch->mark)) {
        return {};
    }
    return {vouch->empty ? BodyVouch::empty : BodyVouch::bytes, std::move(vouch->mark)};
}

std::optional<std::string> abortedMarkOf(WebKitUserMessage* message) {
    if (g_strcmp0(webkit_user_message_get_name(message), guardMark::abortedMessageName) != 0) {
        return std::nullopt;
    }
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        return std::nullopt;
    }
    return std::string(g_variant_get_string(parameters, nullptr));
}

const std::string& messageKey() {
    return runMessageKey();
}

} // namespace tavelmoor::pageGuard
