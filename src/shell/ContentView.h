#pragma once

// The content of one window: the web view showing the web application, the window's Context, and the
// state of the file importer that the page's "PickFile" asks for. Each window has its own page, with
// its own user-content manager, message handlers and navigation policy.

#include "shell/Context.h"
#include "platform/GRef.h"
#include "shell/PageOrigin.h"
#include "shell/ReloadPacing.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>

namespace tavelmoor {

class ContentView : public std::enable_shared_from_this<ContentView> {
public:
    // What the file importer serves: the MIME type offered and the two ends of the pick.
    struct PickFileProps {
        std::string mimeType;
        Context::PickCompletion onCompletion;
        Context::PickCancellation onCancellation;
    };

    // Makes the Context with its default callbacks and the page, whose first load starts as soon as the
    // filter of foreign loads is in place (at once when it has compiled already).
    static std::shared_ptr<ContentView> create();
    ~ContentView();
    ContentView(const ContentView&) = delete;
    ContentView& operator=(const ContentView&) = delete;

    // The window's whole content: the web view of the page.
    GtkWidget* widget() const { return GTK_WIDGET(page_.get()); }
    WebKitWebView* page() const { return page_.get(); }
    const std::shared_ptr<Context>& context() const { return context_; }
    // Whether the file importer is on screen: exactly while a pick is open.
    bool showPickFile() const { return static_cast<bool>(importer_); }
    const PickFileProps& pickFileProps() const { return pickFileProps_; }

    // Installs this view's two callbacks in the Context, replacing the earlier ones. Runs each time the
    // view comes on screen.
    void setUpContext();
    // Shows the file importer for one file of the MIME type's content type ("image/*": any image).
    // A pick still open is ended first, as a cancellation.
    void presentPickFile(const std::string& mimeType, Context::PickCompletion onCompletion,
                         Context::PickCancellation onCancellation);
    // Hands the URL to the desktop's default handler of its scheme; the completion says whether it
    // was started.
    void performOpenUrl(const std::string& url, Context::OpenCompletion completion);

    // The app's own origin, loaded first by every page.
    static std::string startUrl();
    // Whether the page of `page` is on the app's own origin; false for a view that is not a page of ours.
    static bool isOnAppOrigin(WebKitWebView* page);

private:
    ContentView() = default;

    // The page of a window, with its scheme, message handlers and navigation policy; nothing loaded yet.
    static GObjectRef<WebKitWebView> makePage(const std::shared_ptr<Context>& context);
    // Puts the filter of foreign loads on the page, then loads the app's page; when the filter cannot
    // be made, the page shows a short notice and never the app.
    void loadStartPage();
    // Registers the page's message handlers with its user-content manager, in their fixed order.
    static void registerHandlers(const std::shared_ptr<Context>& context, WebKitUserContentManager* controller,
                                 const std::shared_ptr<const PageOrigin>& origin);

    // The page's process has ended: what the old page still awaited is dropped, and the app's page is
    // loaded again, at once the first time, later and later while it keeps ending soon after each load.
    void pageEnded();
    void importerClosed(int response);
    // Closes the importer of a pick still open and ends that pick as a cancellation.
    void endOpenPick();

    std::shared_ptr<Context> context_;
    GObjectRef<WebKitWebView> page_;
    PickFileProps pickFileProps_{"image/*", [](const Context::PickOutcome&) {}, [] {}};
    GObjectRef<GtkFileChooserNative> importer_;
    ReloadPacing reloads_{ReloadPacing::Clock::now()};
    GSourcePtr pendingReload_;
};

} // namespace tavelmoor
