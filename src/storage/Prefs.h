#pragma once

// The holder of the web application's string preferences.

#include "platform/FileWorker.h"
#include "platform/UserDefaults.h"

#include <string>

namespace tavelmoor::Prefs {

// The per-user store in $XDG_CONFIG_HOME/tavelmoor/preferences.json, made on first use and kept. The
// folder and its files are private to the user (0700, 0600); the first use makes those of an earlier
// run private. Made on the main thread; used only on the file worker, in the order of orderKeys().
UserDefaults& defaults();

// The keys of all work on the store: each piece starts after every one handed over before it has
// ended, so a read sees every earlier write, and the store is never used by two threads at once.
fileWorker::OrderKeys orderKeys();

// Drops the kept store, so that the next use reads the file again. Tests only.
void resetForTesting();

} // namespace tavelmoor::Prefs
