#include "shell/NavigationDecider.h"

#include <cctype>

namespace tavelmoor {

std::optional<std::string> NavigationDecider::schemeOf(const std::string& url) {
    // A scheme is a letter followed by letters, digits, "+", "-" or ".", and ends at the first ":".
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    return url.substr(0, colon);
}

NavigationDecider::Policy NavigationDecider::decidePolicy(const std::optional<std::string>& url) const {
    if (!url) {
        return Policy::allow;
    }
    const auto scheme = schemeOf(*url);
    if (!scheme || *scheme != "https") {
        return Policy::allow;
    }
    if (const auto context = context_.lock()) {
        // What the opener reports changes nothing: the link has left the page either way.
        context->openUrl(*url, [](bool) {});
    }
    return Policy::cancel;
}

} // namespace tavelmoor
