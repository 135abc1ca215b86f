#pragma once

// The mark with which the page guard (running in the web view's own processes) vouches for a request
// body that the app's own page made into plain bytes: a query item at the end of the request's query,
// "tavelmoor-body=<mark>.<signature>", the signature an HMAC of the mark under the run's secret. Both
// sides of the guard read and write it here; header-only, since the guard links no layer of the program.

#include <glib.h>
#include <sys/random.h>

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>

namespace tavelmoor::guardMark {

inline constexpr std::string_view itemName = "tavelmoor-body=";

// `bytes` random bytes from the system's generator, in hexadecimal.
inline std::string randomHex(std::size_t bytes) {
    std::string hex;
    unsigned char byte = 0;
    char digits[3];
    while (hex.size() < 2 * bytes) {
        if (getrandom(&byte, 1, 0) == 1) {
            std::snprintf(digits, sizeof digits, "%02x", byte);
            hex += digits;
        }
    }
    return hex;
}

// Where the item's value stands in `url`: at the end of the query, before any fragment.
struct Place {
    std::size_t itemStart; // the "?" or "&" before the item
    std::size_t valueStart;
    std::size_t valueEnd;
};

inline std::optional<Place> find(const std::string& url) {
    const std::size_t fragment = url.find('#');
    const std::size_t queryEnd = fragment == std::string::npos ? url.size() : fragment;
    const std::size_t at = url.rfind(itemName, queryEnd);
    if (at == std::string::npos || at == 0 || (url[at - 1] != '?' && url[at - 1] != '&')) {
        return std::nullopt;
    }
    return Place{at - 1, at + itemName.size(), queryEnd};
}

// The mark with its signature under `secret`.
inline std::string signedMark(const std::string& secret, const std::string& mark) {
    gchar* digest = g_compute_hmac_for_string(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(secret.data()),
                                              secret.size(), mark.c_str(), static_cast<gssize>(mark.size()));
    std::string text = mark + "." + digest;
    g_free(digest);
    return text;
}

// Marks remembered for a while: at most `most`, the oldest forgotten first.
class MarkSet {
public:
    explicit MarkSet(std::size_t most) : most_(most) {}

    // False when the mark is there already.
    bool add(const std::string& mark) {
        if (!names_.insert(mark).second) {
            return false;
        }
        order_.push_back(mark);
        while (order_.size() > most_) {
            names_.erase(order_.front());
            order_.pop_front();
        }
        return true;
    }

    // Whether the mark was there; it is not any more.
    bool remove(const std::string& mark) { return names_.erase(mark) != 0; }

private:
    std::size_t most_;
    std::unordered_set<std::string> names_;
    std::deque<std::string> order_;
};

} // namespace tavelmoor::guardMark
