#pragma once

// Message values as JSON text: the form in which bodies arrive from the page and replies go back.
// Whole numbers stay integers, other numbers doubles, and Booleans stay Booleans.

#include "bridge/MessageValue.h"

#include <string>
#include <string_view>

namespace tavelmoor {

// Throws Failure when the text is not JSON, or is nested deeper than any body that the page sends.
MessageValue messageValueFromJson(std::string_view json);

// Absent values are written as null.
std::string messageValueToJson(const MessageValue& value);

} // namespace tavelmoor
