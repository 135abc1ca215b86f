#pragma once

// The rows of a store's page query as the array of a reply.

#include "bridge/MessageValue.h"

#include <vector>

namespace tavelmoor {

inline MessageValue::Array asArray(std::vector<MessageValue::Dictionary> rows) {
    MessageValue::Array array;
    array.reserve(rows.size());
    for (auto& row : rows) {
        array.emplace_back(std::move(row));
    }
    return array;
}

} // namespace tavelmoor
