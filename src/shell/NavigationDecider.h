#pragma once

// The navigation policy of one window's page: "https" links leave the program and open in the
// system's handler for them; everything else (the app itself, "http", "about", "data", ...) loads in
// the view. Plain C++: the window puts every navigation of its page to it.

#include "shell/Context.h"

#include <memory>
#include <optional>
#include <string>

namespace tavelmoor {

class NavigationDecider {
public:
    enum class Policy { allow, cancel };

    // The window's Context is held weakly: the page may outlive the view that owns it.
    explicit NavigationDecider(std::weak_ptr<Context> context) : context_(std::move(context)) {}

    // Looks at the URL of the navigation's request alone. An "https" URL (the scheme compared letter
    // for letter) is handed to Context::openUrl, when the Context is still there, and cancelled.
    Policy decidePolicy(const std::optional<std::string>& url) const;

    // The scheme of a URL (the letters before its first ":"), or none when it has none.
    static std::optional<std::string> schemeOf(const std::string& url);

private:
    std::weak_ptr<Context> context_;
};

} // namespace tavelmoor
