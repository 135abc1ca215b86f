#pragma once

// One of the two lists of drug-name suggestions of the main database: distinct texts, each with the
// number of its last use as the page gave it, read back most recently used first, page by page. The
// two shared instances differ only in their table; the table name is fixed, never taken from a message.
// Texts compare by their UTF-8 bytes, so texts that differ only in letter case are two suggestions.

#include "storage/StoreTypes.h"
#include "storage/sqlite/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavelmoor {

class SuggestionsStore {
public:
    // Over "default_drug_suggestions" and "custom_drug_suggestions", each made on first use (opening
    // the main database when it is not open yet). Throw Failure when that fails.
    static SuggestionsStore& defaultDrugs();
    static SuggestionsStore& customDrugs();

    // Drops both shared instances. Tests only.
    static void resetForTesting();

    SuggestionsStore(std::string table, std::shared_ptr<sqlite::DatabaseQueue> dbQueue)
        : table_(std::move(table)), dbQueue_(std::move(dbQueue)) {}

    // Rows of "last_usage" and "value", by last_usage then value, both descending, after the offset's
    // position ("last_usage" a whole number, "value" a text; none for the first page).
    std::vector<RowDictionary> query(const PageOffset& offset, std::int64_t limit);

    // Adds the text, or gives a text that is there already the new number, larger or smaller.
    void put(const std::string& value, std::int64_t lastUsage);

    // A text that is not there removes nothing.
    void remove(const std::string& value);

    const std::string& table() const { return table_; }

private:
    std::string table_;
    std::shared_ptr<sqlite::DatabaseQueue> dbQueue_;
};

} // namespace tavelmoor
