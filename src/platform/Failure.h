#pragma once

// The one error type of the program's own operations. Stores, hosts and platform stand-ins throw it;
// the bridge entry turns it into the message's one error reply and the scheme dispatch into an error
// status. Its text is what the page reads.

#include <stdexcept>
#include <string>

namespace tavelmoor {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

} // namespace tavelmoor
