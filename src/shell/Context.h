#pragma once

// One per window: the two callbacks through which the objects attached to the page (the "PickFile"
// handler and the navigation policy) reach the window's view. Both start as defaults that answer at
// once, and are replaced by the view's own when it comes on screen. Plain C++: no GTK here, so the
// bridge can hold it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavelmoor {

class Context {
public:
    // The end of a pick that was not cancelled: the picked files' URLs, or an error.
    struct PickOutcome {
        std::vector<std::string> fileUrls;
        std::optional<std::string> error;
    };
    using PickCompletion = std::function<void(const PickOutcome&)>;
    using PickCancellation = std::function<void()>;
    // Lets the user pick one file of the MIME type; exactly one of the two callbacks is called, once.
    using PickFile = std::function<void(const std::string& mimeType, PickCompletion, PickCancellation)>;

    using OpenCompletion = std::function<void(bool accepted)>;
    // Hands the URL to the system to open outside the program; the completion says whether it was taken.
    using OpenUrl = std::function<void(const std::string& url, OpenCompletion)>;

    static void defaultPickFile(const std::string&, const PickCompletion&, const PickCancellation& onCancellation) {
        onCancellation();
    }
    static void defaultOpenUrl(const std::string&, const OpenCompletion& completion) { completion(false); }

    PickFile pickFile = defaultPickFile;
    OpenUrl openUrl = defaultOpenUrl;
};

} // namespace tavelmoor
