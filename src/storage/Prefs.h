#pragma once

// The holder of the web application's string preferences.

#include "platform/UserDefaults.h"

namespace tavelmoor::Prefs {

// The per-user store in $XDG_CONFIG_HOME/tavelmoor/preferences.json, made on first use and kept. The
// folder and its files are private to the user (0700, 0600); the first use makes those of an earlier
// run private.
UserDefaults& defaults();

// Drops the kept store, so that the next use reads the file again. Tests only.
void resetForTesting();

} // namespace tavelmoor::Prefs
