#pragma once

// Percent-encoding for the URLs that tests and the fuzzer build: every byte but the unreserved ones
// (and "/" when asked) as "%XX".

#include <cctype>
#include <cstdio>
#include <string>

namespace tavelmoor::testing {

inline std::string percentEncoded(const std::string& text, bool keepSlashes = false) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (keepSlashes && c == '/')) {
            out += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

} // namespace tavelmoor::testing
