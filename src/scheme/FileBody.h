#pragma once

// What a read of a file gives the page: the bytes of a small file, held in memory, or the open file
// itself for a larger one, which the view reads as the page takes it, so that a large file is never
// in memory whole.

#include "platform/OpenFile.h"
#include "scheme/SchemeAnswer.h"
#include "scheme/SchemeRequest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tavelmoor {

using FileBody = std::variant<std::string, OpenFile>;

// The largest file whose bytes an answer holds; a larger one is answered with the open file. Reading
// it whole costs less than streaming it, and so little memory that it may even be read on the main
// thread.
inline constexpr std::int64_t largestBodyInMemory = 128 * 1024;

// Any thread. The bytes of `file` when it is no larger than largestBodyInMemory, else `file` itself.
// Throws Failure when the read fails; `shownPath` names the file in the error text.
FileBody fileBodyOf(OpenFile file, const std::string& shownPath);

// The answer 200 that carries `body`, with "Content-Type" when `contentType` is given, the body's
// length and the origin header.
SchemeAnswer fileAnswer(const SchemeRequest& request, const std::optional<std::string>& contentType, FileBody body);

} // namespace tavelmoor
