#include "shell/TavelmoorApp.h"

#include "platform/CallbackBox.h"
#include "platform/FileLock.h"
#include "platform/FileWorker.h"
#include "shell/AppScheme.h"
#include "platform/Sharing.h"
#include "shell/ShareChooser.h"
#include "shell/WindowSize.h"

#include <glib-unix.h>

#include <csignal>
#include <memory>
#include <mutex>
#include <vector>

namespace tavelmoor {

namespace {

constexpr const char* contentViewKey = "tavelmoor-content-view";

// The desktop ends a session with SIGTERM (SIGHUP when the terminal goes, SIGINT from a terminal): the
// program quits as when its last window closes. Every window closes, giving up what its page still
// waits for, and run() lets the file work already handed over finish.
// Should the windows fail to close one by one, the application still quits, and they go with it.
gboolean quitOnSignal(gpointer data) {
    auto* application = static_cast<GtkApplication*>(data);
    guardedCallback(
        "The quit on an ending signal",
        [application] {
            // A copy: each window leaves the application's list as it goes.
            std::vector<GtkWindow*> open;
            for (GList* item = gtk_application_get_windows(application); item != nullptr; item = item->next) {
                open.push_back(GTK_WINDOW(item->data));
            }
            for (GtkWindow* window : open) {
                gtk_window_destroy(window);
            }
        },
        [] {});
    // Also when no window was open yet.
    g_application_quit(G_APPLICATION(application));
    return G_SOURCE_CONTINUE;
}

// Catches the ending signals on the main loop for its lifetime. While it lives, a second signal does
// not cut short the file work that the first one lets finish.
class QuitOnSignals {
public:
    explicit QuitOnSignals(GtkApplication* application) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            sources_.push_back(g_unix_signal_add(signal, quitOnSignal, application));
        }
    }
    ~QuitOnSignals() {
        for (const guint source : sources_) {
            g_source_remove(source);
        }
    }
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    std::vector<guint> sources_;
};

} // namespace

TavelmoorApp::TavelmoorApp()
    : application_(GObjectRef<GtkApplication>::adopt(gtk_application_new(applicationId, G_APPLICATION_DEFAULT_FLAGS))) {
    // The name that the desktop shows for the program (window lists, the title of a window with no
    // title of its own); set once, as GLib wants it.
    static std::once_flag named;
    std::call_once(named, [] { g_set_application_name(applicationName); });
    // "FileActions" shares a file through the chooser over this application's active window.
    sharing::setChooser(showShareChooser);
    connectGuarded<void(GApplication*)>(application_.get(), "activate", "The application's activation", openWindow);
}

int TavelmoorApp::run(int argc, char** argv) {
    const QuitOnSignals quitting(application_.get());
    const int status = g_application_run(G_APPLICATION(application_.get()), argc, argv);
    // The last window has closed, or an ending signal closed them all: an upload or data write handed
    // to the file worker still finishes before the process ends, the bodies of uploads still arriving
    // read to their end first (the worker writes them as the loop reads them). Work that waits for
    // another process's lock (the preferences') gives up within the bound, so that a stopped second
    // instance does not hold the end.
    fileLock::programEnding();
    while (uploadsBeingRead()) {
        g_main_context_iteration(nullptr, TRUE);
    }
    fileWorker::waitUntilIdle();
    return status;
}

ContentView* TavelmoorApp::contentViewOf(GtkWindow* window) {
    const auto* view = attachedTo<std::shared_ptr<ContentView>>(window, contentViewKey);
    return view != nullptr ? view->get() : nullptr;
}

void TavelmoorApp::openWindow(GApplication* application) {
    // No menu or decoration of our own, and the web view as the whole content. GTK would open a
    // window that sets no size at 200x200 and with an empty title: the window opens at a size a person
    // can work in instead, and carries the program's name.
    GtkWidget* window = gtk_window_new();
    gtk_window_set_application(GTK_WINDOW(window), GTK_APPLICATION(application));
    guardedCallback(
        "The opening of a window",
        [window] {
            const WindowSize size = windowSizeFor(workAreaOf(gtk_widget_get_display(window)));
            gtk_window_set_default_size(GTK_WINDOW(window), size.width, size.height);
            gtk_window_set_title(GTK_WINDOW(window), applicationName);
            auto view = ContentView::create();
            gtk_window_set_child(GTK_WINDOW(window), view->widget());
            // The window owns its view, which goes with it.
            attachToObject(window, contentViewKey, std::move(view));
            gtk_window_present(GTK_WINDOW(window));
        },
        // A window without its page is no window to leave open: nothing could be done in it, and it
        // would keep the application running.
        [window] { gtk_window_destroy(GTK_WINDOW(window)); });
}

} // namespace tavelmoor
