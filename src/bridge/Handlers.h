#pragma once

// The handlers of one page, made fresh for it, in the order in which the page registers them.

#include "bridge/HandlerTable.h"

namespace tavelmoor {

HandlerTable makeHandlers();

} // namespace tavelmoor
