#include "shell/ContentView.h"

#include "bridge/Handlers.h"
#include "platform/CallbackBox.h"
#include "platform/Launching.h"
#include "scheme/AppSchemeHandler.h"
#include "shell/AppScheme.h"
#include "shell/ForeignLoadFilter.h"
#include "shell/NavigationDecider.h"
#include "shell/PageGuard.h"
#include "shell/ScriptMessages.h"
#include "storage/FileTypes.h"

namespace tavelmoor {

namespace {

constexpr const char* pageOriginKey = "tavelmoor-page-origin";
constexpr const char* filteredKey = "tavelmoor-foreign-loads-filtered";

// The app's page goes only into a view whose foreign frames cannot load the records: one that has the
// filter of foreign loads.
void loadAppPage(WebKitWebView* page) {
    if (g_object_get_data(G_OBJECT(page), filteredKey) != nullptr) {
        webkit_web_view_load_uri(page, pageOrigin);
    }
}

// Every navigation of the page, put to its decider; new-window requests too, since a link with a
// target is a navigation as well. Responses keep the view's own default.
gboolean decidePolicy(const NavigationDecider& decider, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    const auto url = uri != nullptr ? std::optional<std::string>(uri) : std::nullopt;
    if (decider.decidePolicy(url) == NavigationDecider::Policy::allow) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

// Runs `act` on the view while it lives: a signal of the view's own widgets may outlast it.
template <typename Act>
auto whileViewLives(std::weak_ptr<ContentView> weak, Act act) {
    return [weak = std::move(weak), act = std::move(act)](auto&&...) {
        if (const auto view = weak.lock()) {
            act(*view);
        }
    };
}

} // namespace

std::string ContentView::startUrl() {
    return pageOrigin;
}

bool ContentView::isOnAppOrigin(WebKitWebView* page) {
    const auto* origin = attachedTo<std::shared_ptr<PageOrigin>>(page, pageOriginKey);
    return origin != nullptr && (*origin)->onAppOrigin();
}

std::shared_ptr<ContentView> ContentView::create() {
    // The first window's view takes the main thread a while to make: the rules compile meanwhile.
    foreignLoadFilter::startCompiling();
    std::shared_ptr<ContentView> view(new ContentView());
    view->context_ = std::make_shared<Context>();
    view->page_ = makePage(view->context_);
    view->loadStartPage();
    // The appear action: the view came on screen. Should it fail, the callbacks installed before stay.
    connectGuarded<void(GtkWidget*)>(view->page_.get(), "map", "The view's appearance",
                                     whileViewLives(view, [](ContentView& shown) { shown.setUpContext(); }));
    // Should the reload fail to be set up, the app's page is loaded again at once.
    connectGuarded<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
        view->page_.get(), "web-process-terminated", "The end of the page's process",
        whileViewLives(view, [](ContentView& ended) { ended.pageEnded(); }),
        [](WebKitWebView* page, WebKitWebProcessTerminationReason) { loadAppPage(page); });
    return view;
}

void ContentView::pageEnded() {
    // Nothing comes back to the page that is gone; its replies still pending go nowhere.
    cancelSchemeRequestsOf(page_.get());
    const auto delay = reloads_.delayAfterEnding(ReloadPacing::Clock::now());
    GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
    pendingReload_.reset(source);
    const std::weak_ptr<ContentView> weak = weak_from_this();
    setGuardedCallback(
        source, "The reload of an ended page",
        [weak]() -> gboolean {
            if (const auto view = weak.lock()) {
                view->reloads_.reloaded(ReloadPacing::Clock::now());
                loadAppPage(view->page_.get());
            }
            return G_SOURCE_REMOVE;
        },
        [weak]() -> gboolean {
            if (const auto view = weak.lock()) {
                loadAppPage(view->page_.get());
            }
            return G_SOURCE_REMOVE;
        });
    g_source_attach(source, nullptr);
}

ContentView::~ContentView() {
    endOpenPick();
    // Reads and file work still pending for this window's page are given up: nothing comes back to a
    // page that is gone.
    cancelSchemeRequestsOf(page_.get());
}

GObjectRef<WebKitWebView> ContentView::makePage(const std::shared_ptr<Context>& context) {
    // The configuration: the scheme of the process-wide web context and a user-content manager of
    // this page's own.
    WebKitWebContext* webContext = webkit_web_context_get_default();
    registerAppScheme(webContext);
    const auto controller = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    const auto origin = std::make_shared<PageOrigin>();
    registerHandlers(context, controller.get(), origin);

    auto page = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", webContext, "user-content-manager", controller.get(), nullptr))));
    // The page holds its decider for its life; the decider holds the Context weakly. A navigation whose
    // decision fails stays where it is.
    connectGuarded<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
        page.get(), "decide-policy", "The navigation policy",
        [decider = NavigationDecider(std::weak_ptr<Context>(context))](
            WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
            return decidePolicy(decider, decision, type);
        },
        [](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType) -> gboolean {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        });
    // The page's origin changes when a navigation commits its new document, not when it starts: until
    // then the old document can still post messages. A commit that cannot be read leaves the page
    // foreign, never the app's.
    connectGuarded<void(WebKitWebView*, WebKitLoadEvent)>(
        page.get(), "load-changed", "The page's load",
        [origin](WebKitWebView* view, WebKitLoadEvent event) {
            if (event == WEBKIT_LOAD_COMMITTED) {
                const char* uri = webkit_web_view_get_uri(view);
                origin->pageCommitted(uri != nullptr ? uri : "");
            }
        },
        [origin] { origin->pageCommitted(""); });
    // The guard's word that the page aborted an upload: this view's own upload of that mark is given up.
    // A message that fails to be handled leaves the upload to be written, as before.
    connectGuarded<gboolean(WebKitWebView*, WebKitUserMessage*)>(
        page.get(), "user-message-received", "The page's abort of an upload",
        [](WebKitWebView* view, WebKitUserMessage* message) -> gboolean {
            const auto mark = pageGuard::abortedMarkOf(message);
            if (!mark) {
                return FALSE;
            }
            abandonUpload(view, *mark);
            return TRUE;
        },
        [](WebKitWebView*, WebKitUserMessage*) -> gboolean { return TRUE; });
    attachToObject(page.get(), pageOriginKey, origin);
    // The web view is the window's whole content and draws nothing outside its bounds.
    gtk_widget_set_overflow(GTK_WIDGET(page.get()), GTK_OVERFLOW_HIDDEN);
    return page;
}

void ContentView::loadStartPage() {
    // Before the page's first load, so that no frame it makes ever loads without the filter; a window
    // made while the rules still compile waits for them.
    foreignLoadFilter::whenCompiled([weak = weak_from_this()](WebKitUserContentFilter* filter) {
        const auto view = weak.lock();
        if (!view) {
            return;
        }
        WebKitWebView* page = view->page_.get();
        if (filter == nullptr) {
            // Without the filter any frame could read the records: the app is not shown at all.
            webkit_web_view_load_plain_text(page, "Tavelmoor cannot show its page safely: see the program's log.");
            return;
        }
        webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(page), filter);
        g_object_set_data(G_OBJECT(page), filteredKey, GINT_TO_POINTER(1));
        loadAppPage(page);
    });
}

void ContentView::registerHandlers(const std::shared_ptr<Context>& context, WebKitUserContentManager* controller,
                                   const std::shared_ptr<const PageOrigin>& origin) {
    const HandlerTable handlers = makeHandlers(context);
    for (const auto& [name, handler] : handlers.entries()) {
        registerScriptMessageHandler(controller, name, handler, origin);
    }
}

void ContentView::setUpContext() {
    const std::weak_ptr<ContentView> self = weak_from_this();
    context_->pickFile = [self](const std::string& mimeType, Context::PickCompletion onCompletion,
                                Context::PickCancellation onCancellation) {
        if (const auto view = self.lock()) {
            view->presentPickFile(mimeType, std::move(onCompletion), std::move(onCancellation));
        } else {
            onCancellation();
        }
    };
    context_->openUrl = [self](const std::string& url, Context::OpenCompletion completion) {
        if (const auto view = self.lock()) {
            view->performOpenUrl(url, std::move(completion));
        } else {
            completion(false);
        }
    };
}

void ContentView::presentPickFile(const std::string& mimeType, Context::PickCompletion onCompletion,
                                  Context::PickCancellation onCancellation) {
    endOpenPick();
    pickFileProps_ = PickFileProps{mimeType, std::move(onCompletion), std::move(onCancellation)};
    const auto contentType = utTypeForMimeType(mimeType);
    if (!contentType) {
        // Nothing could be offered: this pick fails alone, and no importer is shown.
        const auto completion = pickFileProps_.onCompletion;
        completion(Context::PickOutcome{{}, "No file type is known for the MIME type \"" + mimeType + "\"."});
        return;
    }

    GtkRoot* root = gtk_widget_get_root(widget());
    GtkWindow* parent = root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
    importer_ = GObjectRef<GtkFileChooserNative>::adopt(
        gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(importer_.get());
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    // One filter, the only one offered: every image for "image/*", else the MIME type's own files.
    const auto filter = GObjectRef<GtkFileFilter>::adopt(gtk_file_filter_new());
    gtk_file_filter_add_mime_type(filter.get(), contentType->c_str());
    gtk_file_chooser_add_filter(chooser, filter.get());
    gtk_file_chooser_set_filter(chooser, filter.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(importer_.get()), TRUE);
    // Only the importer on screen now is answered: the pick of one that endOpenPick took away has
    // ended there. A pick whose end fails ends as a cancellation; the page still gets one reply.
    const std::weak_ptr<ContentView> weak = weak_from_this();
    connectGuarded<void(GtkNativeDialog*, int)>(
        importer_.get(), "response", "The file importer's response",
        [weak](GtkNativeDialog* importer, int response) {
            const auto view = weak.lock();
            if (view && GTK_NATIVE_DIALOG(view->importer_.get()) == importer) {
                view->importerClosed(response);
            }
        },
        [weak] {
            if (const auto view = weak.lock()) {
                const auto cancellation = view->pickFileProps_.onCancellation;
                cancellation();
            }
        });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(importer_.get()));
}

void ContentView::importerClosed(int response) {
    const auto importer = std::move(importer_);
    // The props stay as they are until the next pick replaces them; the callbacks are copied, since a
    // callback may start that next pick.
    const PickFileProps props = pickFileProps_;
    if (response != GTK_RESPONSE_ACCEPT) {
        props.onCancellation();
        return;
    }
    const auto file = GObjectRef<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(importer.get())));
    if (!file) {
        props.onCompletion(Context::PickOutcome{{}, "No file was picked."});
        return;
    }
    const GCharPtr uri{g_file_get_uri(file.get())};
    props.onCompletion(Context::PickOutcome{{uri.get()}, std::nullopt});
}

void ContentView::endOpenPick() {
    if (!importer_) {
        return;
    }
    // Taken from the view first: a response that the destruction gives is no longer this view's.
    const auto importer = std::move(importer_);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(importer.get()));
    const auto cancellation = pickFileProps_.onCancellation;
    cancellation();
}

void ContentView::performOpenUrl(const std::string& url, Context::OpenCompletion completion) {
    launching::openUri(url, std::move(completion));
}

} // namespace tavelmoor
