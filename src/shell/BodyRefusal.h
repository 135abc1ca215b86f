#pragma once

// A script message body that the bridge does not take, and why, found before the body is turned into
// JSON: binary data (typed arrays, buffers, data views), whose JSON form has one member per byte and
// costs hundreds of times its size to convert; bodies with more values or text than any message needs;
// texts that are not valid Unicode (a lone UTF-16 surrogate); and bodies that refer to themselves.

#include <jsc/jsc.h>

#include <optional>
#include <string>

namespace tavelmoor {

// The text of the refusal, or none for a body that the bridge takes (or that the check could not look
// into, which the conversion then judges).
std::optional<std::string> bodyRefusal(JSCValue* body);

// Script for the page's own world that makes the message `messageName` refuse such a body in the page,
// at once, with the same text. The web view's own conversion of a typed array, before the message
// reaches this process, costs seconds per megabyte; a page that goes around this script still meets
// the refusal here, only later.
std::string pageSideBodyCheck(const std::string& messageName);

} // namespace tavelmoor
