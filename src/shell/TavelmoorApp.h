#pragma once

// The application: every activation, the first start and every later start of the program while it
// runs, opens a window whose whole content is a new ContentView.

#include "shell/ContentView.h"
#include "platform/GRef.h"

#include <gtk/gtk.h>

namespace tavelmoor {

class TavelmoorApp {
public:
    static constexpr const char* applicationId = "app.tavelmoor.Tavelmoor";
    // The program's name as people read it; the desktop entry's name as well.
    static constexpr const char* applicationName = "Tavelmoor";

    TavelmoorApp();

    // Runs the application until its last window has closed, or until SIGTERM, SIGINT or SIGHUP has
    // closed them all, and then until the file work handed over has finished; the main loop's exit
    // status.
    int run(int argc, char** argv);

    GtkApplication* application() const { return application_.get(); }

    // The content view of a window that the application opened, or null.
    static ContentView* contentViewOf(GtkWindow* window);

private:
    static void openWindow(GApplication* application);

    GObjectRef<GtkApplication> application_;
};

} // namespace tavelmoor
