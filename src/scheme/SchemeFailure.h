#pragma once

// How a host operation fails its own request: with the error status to answer. The dispatch turns it
// into the answer, so a failure never reaches the page, the window or other requests.

#include <stdexcept>
#include <string>

namespace tavelmoor {

class SchemeFailure : public std::runtime_error {
public:
    SchemeFailure(int statusCode, const std::string& why) : std::runtime_error(why), statusCode_(statusCode) {}

    int statusCode() const { return statusCode_; }

private:
    int statusCode_;
};

// The error statuses of the hosts.
namespace failureStatus {
inline constexpr int malformed = 400;     // a request that lacks what its host needs (body, query, URL)
inline constexpr int refused = 403;       // a path that leaves its folder, or a URL that may not be read
inline constexpr int notFound = 404;      // nothing readable at the path or URL
inline constexpr int writeFailed = 500;   // the file could not be written
inline constexpr int unforeseen = 500;    // any other error, such as a folder root that cannot be made
inline constexpr int readFailed = 502;    // an http or https URL could not be read
} // namespace failureStatus

} // namespace tavelmoor
