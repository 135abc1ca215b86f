// The program's entry: the application, which opens a window showing the web application.

#include "shell/TavelmoorApp.h"

int main(int argc, char** argv) {
    tavelmoor::TavelmoorApp app;
    return app.run(argc, argv);
}
