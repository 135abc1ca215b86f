#pragma once

// The one error type of the program's own operations. Stores, hosts and platform stand-ins throw it;
// the bridge entry turns it into the message's one error reply and the scheme dispatch into an error
// status, chosen by its kind. Its text is what the page reads.

#include <stdexcept>
#include <string>

namespace tavelmoor {

// What went wrong, as far as whoever answers for it needs to know.
enum class FailureKind {
    malformed,   // the request lacks what its operation needs (a body, a query, a URL)
    refused,     // a path that leaves its folder, or something that may not be read
    notFound,    // nothing readable there
    writeFailed, // a file could not be written
    readFailed,  // a read from elsewhere (the network) failed
    unforeseen,  // anything else, such as a folder that cannot be made
};

class Failure : public std::runtime_error {
public:
    // A failure that only its text describes.
    explicit Failure(const std::string& text) : Failure(FailureKind::unforeseen, text) {}
    Failure(FailureKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}

    FailureKind kind() const { return kind_; }

private:
    FailureKind kind_;
};

} // namespace tavelmoor
