#pragma once

// The handlers of one page, made fresh for it, in the order in which the page registers them.

#include "bridge/HandlerTable.h"
#include "shell/Context.h"

#include <memory>

namespace tavelmoor {

// `context` is the window's; the handlers that need it hold it weakly.
HandlerTable makeHandlers(const std::shared_ptr<Context>& context);

} // namespace tavelmoor
