#pragma once

// What the tests need to see of an answer whose body is an open file: its bytes, and whether a
// descriptor of the process is still open on a file.

#include "scheme/SchemeAnswer.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tavelmoor::testing {

// The body's bytes, held in memory or in its open file (read from the start, without moving the
// file's offset); none when the answer has no body.
inline std::optional<std::string> bytesOf(const SchemeAnswer& answer) {
    if (answer.body) {
        return answer.body;
    }
    if (!answer.bodyFile) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (off_t offset = 0;;) {
        const ssize_t count = ::pread(answer.bodyFile->descriptor.get(), buffer, sizeof buffer, offset);
        if (count <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
}

// How many descriptors of this process are open on the file at `path`.
inline int descriptorsOpenOn(const std::filesystem::path& path) {
    const std::filesystem::path target = std::filesystem::canonical(path);
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable; // the iterator's own descriptor is gone by the time it is looked at
        if (std::filesystem::read_symlink(entry.path(), unreadable) == target) {
            ++count;
        }
    }
    return count;
}

// Bytes that differ from place to place, so that a piece read twice or out of place shows.
inline std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>((index * 7 + index / 251) % 256);
    }
    return bytes;
}

} // namespace tavelmoor::testing
