#pragma once

// Whether a window's page is the app's own page. The view's navigation policy lets other pages into
// the view ("http", "data", ...), and a foreign page must never reach the patients' records: script
// messages, and the "app" hosts other than the app's own files, are answered only while the page that
// the view last committed is on the app's origin, "app://tavelmoor".

#include <string>

namespace tavelmoor {

class PageOrigin {
public:
    // The view committed a new page (a navigation reached its new document). Until the first commit,
    // and for any page elsewhere, the page is foreign.
    void pageCommitted(const std::string& url) { onAppOrigin_ = isAppOrigin(url); }
    bool onAppOrigin() const { return onAppOrigin_; }

    // "app" with the app's own host (percent-escapes decoded), no port and no user.
    static bool isAppOrigin(const std::string& url);

private:
    bool onAppOrigin_ = false;
};

} // namespace tavelmoor
