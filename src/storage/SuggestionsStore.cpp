/*
 * Keeps two lazily made SuggestionsStore instances, one per suggestions table, both over the main
 * database's queue, and runs each operation as one read or write block with the table name spliced
 * into the SQL. Pages come by last_usage then value, both descending, and the cursor is the
 * previous page's last row. put is an upsert keyed on value, so a text appears once.
 */
#include "storage/SuggestionsStore.h"

#include "storage/MainDb.h"
#include "storage/OffsetKeys.h"
#include "storage/StoreColumn.h"

namespace tavelmoor {

namespace {

using sqlite::Database;
using sqlite::Row;
using sqlite::StatementArguments;

std::unique_ptr<SuggestionsStore>& defaultHolder() {
    static std::unique_ptr<SuggestionsStore> instance;
    return instance;
}

std::unique_ptr<SuggestionsStore>& customHolder() {
    static std::unique_ptr<SuggestionsStore> instance;
    return instance;
}

// The holder stays empty when MainDb::shared() or the constructor throws, so the next call
// retries; once made, each holder keeps the table it was made with.
SuggestionsStore& sharedInstance(std::unique_ptr<SuggestionsStore>& holder, const char* table) {
    if (!holder) {
        holder = std::make_unique<SuggestionsStore>(table, MainDb::shared().dbQueue());
    }
    return *holder;
}

// The two columns of either table, with what each holds. `put` takes them as a text and a 64-bit
// integer, so every value it writes reads back.
constexpr StoreColumn lastUsageColumn{"last_usage", ColumnKind::int64, false};
constexpr StoreColumn valueColumn{"value", ColumnKind::text, false};

// Both columns are declared not nullable, so readStoredColumn uses the plain int64 and text
// readers.
RowDictionary listRow(const Row& row) {
    return {{"last_usage", readStoredColumn(row, lastUsageColumn)}, {"value", readStoredColumn(row, valueColumn)}};
}

} // namespace

SuggestionsStore& SuggestionsStore::defaultDrugs() {
    return sharedInstance(defaultHolder(), "default_drug_suggestions");
}

SuggestionsStore& SuggestionsStore::customDrugs() {
    return sharedInstance(customHolder(), "custom_drug_suggestions");
}

void SuggestionsStore::resetForTesting() {
    defaultHolder().reset();
    customHolder().reset();
}

std::vector<RowDictionary> SuggestionsStore::query(const PageOffset& offset, std::int64_t limit) {
    // The offset is read whole before any statement runs.
    std::optional<StatementArguments> afterOffset;
    // Both keys are read before any statement runs, so a bad offset fails without touching the
    // database.
    if (offset) {
        const std::int64_t lastUsage = offsetWholeNumber(*offset, "last_usage");
        const std::string& value = offsetText(*offset, "value");
        afterOffset = StatementArguments::named(
            {{"offsetLastUsage", lastUsage}, {"offsetValue", value}, {"limit", limit}});
    }
    // The rows after (lastUsage, value) in descending order: with offset (5, "b"), the rows (5,
    // "a") and (4, "z") come next, while (5, "b"), (5, "c") and any with 6 do not.
    const std::string sql =
        afterOffset ? "SELECT last_usage, value FROM " + table_ +
                          " WHERE (last_usage = :offsetLastUsage AND value < :offsetValue) OR last_usage < "
                          ":offsetLastUsage ORDER BY last_usage DESC, value DESC LIMIT :limit"
                    : "SELECT last_usage, value FROM " + table_ + " ORDER BY last_usage DESC, value DESC LIMIT ?";
    return dbQueue_->read([&](Database& db) {
        // The first page binds the limit positionally to its single ?; later pages use the named
        // arguments.
        return db.fetchAll(sql, afterOffset ? *afterOffset : StatementArguments{limit}, listRow);
    });
}

void SuggestionsStore::put(const std::string& value, std::int64_t lastUsage) {
    // The conflict clause relies on value being unique in the table; :last_usage appears twice and
    // is bound once by name.
    const std::string sql = "INSERT INTO " + table_ +
                            "(value, last_usage) VALUES(:value, :last_usage) ON CONFLICT(value) DO UPDATE SET "
                            "last_usage = :last_usage";
    dbQueue_->write(
        [&](Database& db) { db.execute(sql, StatementArguments::named({{"value", value}, {"last_usage", lastUsage}})); });
}

void SuggestionsStore::remove(const std::string& value) {
    // table_ comes from the constructor, and the two factories pass fixed names.
    const std::string sql = "DELETE FROM " + table_ + " WHERE value = ?";
    dbQueue_->write([&](Database& db) { db.execute(sql, {value}); });
}

} // namespace tavelmoor
