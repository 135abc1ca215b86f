#include "shell/TavelmoorApp.h"

#include <memory>

namespace tavelmoor {

namespace {

constexpr const char* contentViewKey = "tavelmoor-content-view";

void dropContentView(gpointer data) {
    delete static_cast<std::shared_ptr<ContentView>*>(data);
}

} // namespace

TavelmoorApp::TavelmoorApp()
    : application_(GObjectRef<GtkApplication>::adopt(gtk_application_new(applicationId, G_APPLICATION_DEFAULT_FLAGS))) {
    g_signal_connect(application_.get(), "activate", G_CALLBACK(openWindow), nullptr);
}

int TavelmoorApp::run(int argc, char** argv) {
    return g_application_run(G_APPLICATION(application_.get()), argc, argv);
}

ContentView* TavelmoorApp::contentViewOf(GtkWindow* window) {
    const auto* view = static_cast<std::shared_ptr<ContentView>*>(g_object_get_data(G_OBJECT(window), contentViewKey));
    return view != nullptr ? view->get() : nullptr;
}

void TavelmoorApp::openWindow(GApplication* application, gpointer) {
    // No title, size or menu of our own: the platform's defaults, and the web view as the whole content.
    GtkWidget* window = gtk_window_new();
    gtk_window_set_application(GTK_WINDOW(window), GTK_APPLICATION(application));
    auto view = ContentView::create();
    gtk_window_set_child(GTK_WINDOW(window), view->widget());
    // The window owns its view, which goes with it.
    g_object_set_data_full(G_OBJECT(window), contentViewKey, new std::shared_ptr<ContentView>(std::move(view)),
                           dropContentView);
    gtk_window_present(GTK_WINDOW(window));
}

} // namespace tavelmoor
