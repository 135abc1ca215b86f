/*
 * Keeps one lazily made ProfilesStore over the main database's queue and turns each call into one
 * read or write block on the profiles table. Any key that names a column is checked against a
 * fixed table of five text columns before SQL is built, so only those names, quoted, ever reach a
 * statement. Values for add pass through storableValue first, which throws before the write block
 * runs. Pages go by id ascending, with the last id seen as the cursor.
 */
#include "storage/ProfilesStore.h"

#include "platform/Failure.h"
#include "platform/WholeNumber.h"
#include "storage/MainDb.h"
#include "storage/StoreColumn.h"

#include <array>
#include <string_view>

namespace tavelmoor {

namespace {

using sqlite::Database;
using sqlite::Row;

// A function-local static, so the holder exists from the first call and resetForTesting can empty
// it; shared fills it again on the next use.
std::unique_ptr<ProfilesStore>& holder() {
    static std::unique_ptr<ProfilesStore> instance;
    return instance;
}

// The text columns of `profiles`, in table order, with what each holds: the only names that getItem and
// setItem use, and the columns that add writes.
constexpr std::array<StoreColumn, 5> textColumns = {{
    {"doctor", ColumnKind::text, true},
    {"pdf-customizations", ColumnKind::text, true},
    {"pdf-layout-id", ColumnKind::text, true},
    {"pdf-watermarks-metadata", ColumnKind::text, true},
    {"locale-code", ColumnKind::text, true},
}};

// The key as one of the table's own names, spelled exactly; the statement is written with that name.
const StoreColumn& textColumn(const std::string& key) {
    // An exact, case-sensitive match: "Doctor" or "locale_code" is refused, and the refusal comes
    // before any statement is built.
    for (const StoreColumn& column : textColumns) {
        if (column.name == key) {
            return column;
        }
    }
    throw Failure("Not a text column of profiles: " + key);
}

// The names hold hyphens, so they must be double-quoted identifiers: pdf-layout-id becomes
// "pdf-layout-id". The names in textColumns contain no quote characters.
std::string quoted(std::string_view name) {
    std::string text;
    text.reserve(name.size() + 2);
    text.append(1, '"').append(name).append(1, '"');
    return text;
}

// textColumns[0] is doctor, read as nullable text, so a NULL doctor gives a present key with a
// null value.
RowDictionary listRow(const Row& row) {
    return {{"id", row.int64("id")}, {"doctor", readStoredColumn(row, textColumns[0])}};
}

} // namespace

ProfilesStore& ProfilesStore::shared() {
    auto& instance = holder();
    // When MainDb::shared() or make_unique throws, instance stays empty, and the next call tries
    // again.
    if (!instance) {
        instance = std::make_unique<ProfilesStore>(MainDb::shared().dbQueue());
    }
    return *instance;
}

void ProfilesStore::resetForTesting() {
    holder().reset();
}

std::vector<RowDictionary> ProfilesStore::query(const NamedValues& offset, std::int64_t limit) {
    const auto found = offset.find("id");
    if (found == offset.end()) {
        throw Failure("The offset needs the key \"id\".");
    }
    const StoreValue& afterId = found->second;
    // A null id means the first page; a present but non-whole id, such as 2.5 or "7", is refused
    // before any read.
    const bool firstPage = afterId.isNull();
    const auto id = firstPage ? std::nullopt : wholeNumber(afterId);
    if (!firstPage && !id) {
        throw Failure("The offset's \"id\" must be null or a whole number.");
    }
    // The limit is bound as a value, and SQLite treats a negative LIMIT as no bound. Later pages
    // start strictly after the given id: after 10, the page begins at the next id above 10.
    return dbQueue_->read([&](Database& db) {
        return firstPage ? db.fetchAll("SELECT id, doctor FROM profiles ORDER BY id LIMIT ?", {limit}, listRow)
                         : db.fetchAll("SELECT id, doctor FROM profiles WHERE id > ? ORDER BY id LIMIT ?", {*id, limit},
                                       listRow);
    });
}

std::optional<std::string> ProfilesStore::getItem(ProfileId id, const std::string& key) {
    const StoreColumn& column = textColumn(key);
    const std::string sql = "SELECT " + quoted(column.name) + " FROM profiles WHERE id = ?";
    auto value = dbQueue_->read([&](Database& db) {
        return db.fetchOne(sql, {id}, [&](const Row& row) { return row.optionalText(column.name); });
    });
    // value is an optional of an optional: empty outside means no row has that id; empty inside
    // means the row's column is NULL, which is returned as none.
    if (!value) {
        throw Failure("There is no profile with the id " + std::to_string(id) + ".");
    }
    return std::move(*value);
}

void ProfilesStore::setItem(ProfileId id, const std::string& key, const std::optional<std::string>& value) {
    // textColumn throws for any other key before the write block runs; an UPDATE that matches no
    // row changes nothing and raises nothing.
    const std::string sql = "UPDATE profiles SET " + quoted(textColumn(key).name) + " = ? WHERE id = ?";
    const sqlite::DatabaseValue bound = value ? sqlite::DatabaseValue(*value) : sqlite::DatabaseValue(nullptr);
    dbQueue_->write([&](Database& db) { db.execute(sql, {bound, id}); });
}

ProfileId ProfilesStore::add(const ColumnValues& values) {
    sqlite::StatementArguments::Positional arguments;
    // Arguments are pushed in textColumns order, which must match the INSERT's column list;
    // storableValue throws for a non-text value before the write block runs.
    for (const StoreColumn& column : textColumns) {
        const auto found = values.find(std::string(column.name));
        arguments.push_back(found == values.end() ? nullptr : storableValue(column, found->second));
    }
    return dbQueue_->write([&](Database& db) {
        db.execute(R"(INSERT INTO profiles(doctor, "pdf-customizations", "pdf-layout-id", "pdf-watermarks-metadata", "locale-code") VALUES(?,?,?,?,?))",
                   arguments);
        // Read in the same write block as the insert, as Database requires, so it is this insert's
        // id.
        return db.lastInsertedRowId();
    });
}

void ProfilesStore::remove(ProfileId id) {
    dbQueue_->write([&](Database& db) {
        db.execute("DELETE FROM profiles WHERE id = ?", {id});
    });
}

} // namespace tavelmoor
