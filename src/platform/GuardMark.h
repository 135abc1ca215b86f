#pragma once

// The mark with which the page guard (running in the web view's own processes) vouches for a request
// body: the guard armed it at the moment it handed the engine bytes it made itself. A query item at the
// end of the request's query, "tavelmoor-body=<mark>[.empty].<signature>", the signature an HMAC of what
// precedes it under the run's secret; ".empty" says that the guard sent an empty body, which the view
// hands over as no body at all. Both sides of the guard read and write it here; header-only, since the
// guard links no layer of the program.

#include <glib.h>
#include <sys/random.h>

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

namespace tavelmoor::guardMark {

inline constexpr std::string_view itemName = "tavelmoor-body=";

// The message with which the guard tells the page's view that the page aborted the upload it marked,
// its one parameter the mark (unsigned, as the guard made it).
inline constexpr const char* abortedMessageName = "tavelmoor-upload-aborted";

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

inline constexpr std::string_view emptySuffix = ".empty";

inline std::string signatureOf(const std::string& secret, const std::string& text) {
    gchar* digest = g_compute_hmac_for_string(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(secret.data()),
                                              secret.size(), text.c_str(), static_cast<gssize>(text.size()));
    std::string signature = digest;
    g_free(digest);
    return signature;
}

// The mark with its signature under `secret`, saying whether the body sent with it is empty.
inline std::string signedMark(const std::string& secret, const std::string& mark, bool empty) {
    const std::string text = empty ? mark + std::string(emptySuffix) : mark;
    return text + "." + signatureOf(secret, text);
}

// What a signed mark vouches for.
struct Vouch {
    std::string mark;
    bool empty = false;
};

// The vouch of a value that `signedMark` made under `secret`; none for any other value.
inline std::optional<Vouch> verified(const std::string& secret, const std::string& value) {
    const std::size_t dot = value.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    const std::string text = value.substr(0, dot);
    const std::string expected = signatureOf(secret, text);
    const std::string_view given = std::string_view(value).substr(dot + 1);
    // Compared in full whatever differs, so that the time taken tells nothing of the signature.
    unsigned char differs = given.size() != expected.size() ? 1 : 0;
    for (std::size_t at = 0; at < expected.size(); ++at) {
        differs |= static_cast<unsigned char>(expected[at] ^ (at < given.size() ? given[at] : 0));
    }
    if (differs != 0) {
        return std::nullopt;
    }
    const bool empty = text.size() > emptySuffix.size() && text.ends_with(emptySuffix);
    return Vouch{empty ? text.substr(0, text.size() - emptySuffix.size()) : text, empty};
}

// Marks remembered for a while, each with a flag: at most `most`, the oldest forgotten first.
class MarkSet {
public:
    explicit MarkSet(std::size_t most) : most_(most) {}

    // False when the mark is there already.
    bool add(const std::string& mark, bool flag = false) {
        if (!flags_.emplace(mark, flag).second) {
            return false;
        }
        order_.push_back(mark);
        while (order_.size() > most_) {
            flags_.erase(order_.front());
            order_.pop_front();
        }
        return true;
    }

    // The mark's flag, when the mark was there; it is not any more.
    std::optional<bool> take(const std::string& mark) {
        const auto found = flags_.find(mark);
        if (found == flags_.end()) {
            return std::nullopt;
        }
        const bool flag = found->second;
        flags_.erase(found);
        return flag;
    }

private:
    std::size_t most_;
    std::unordered_map<std::string, bool> flags_;
    std::deque<std::string> order_;
};

} // namespace tavelmoor::guardMark
