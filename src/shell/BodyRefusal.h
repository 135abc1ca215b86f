#pragma once

// A script message body that the bridge does not take, and why, found before the body is turned into
// JSON: binary data (typed arrays, buffers, data views), whose JSON form has one member per byte and
// costs hundreds of times its size to convert; bodies with more values or text than any message needs;
// texts that are not valid Unicode (a lone UTF-16 surrogate); bodies nested deeper than the bridge
// takes; and bodies that refer to themselves.

#include <jsc/jsc.h>

#include <optional>
#include <string>

namespace tavelmoor {

// The text of the refusal, or none for a body that the bridge takes (or that the check could not look
// into, which the conversion then judges).
std::optional<std::string> bodyRefusal(JSCValue* body);

// The same check as script: an expression whose value is the function that gives the text of the
// refusal, or null. The page guard runs it in the page before a message leaves it: the web view's own
// conversion of such a body, before the message reaches this process, costs seconds per megabyte or,
// nested deeply enough, ends the page's process.
const std::string& bodyCheckScript();

} // namespace tavelmoor
