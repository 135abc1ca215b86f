#include "storage/ProfilesStore.h"

#include "bridge/BodyReader.h"
#include "platform/Failure.h"
#include "storage/MainDb.h"

#include <array>
#include <string_view>

namespace tavelmoor {

namespace {

using sqlite::Database;
using sqlite::Row;
using sqlite::SqlLiteral;

std::unique_ptr<ProfilesStore>& holder() {
    static std::unique_ptr<ProfilesStore> instance;
    return instance;
}

// The text columns of `profiles`, in table order: the only names that getItem and setItem use.
constexpr std::array<std::string_view, 5> textColumns = {"doctor", "pdf-customizations", "pdf-layout-id",
                                                         "pdf-watermarks-metadata", "locale-code"};

// The key as one of the table's own names, spelled exactly; the statement is written with that name.
std::string_view textColumn(const std::string& key) {
    for (const std::string_view column : textColumns) {
        if (column == key) {
            return column;
        }
    }
    throw Failure("Not a text column of profiles: " + key);
}

std::string quoted(std::string_view name) {
    std::string text;
    text.reserve(name.size() + 2);
    text.append(1, '"').append(name).append(1, '"');
    return text;
}

MessageValue orNull(std::optional<std::string> text) {
    return text ? MessageValue(std::move(*text)) : MessageValue::null();
}

RowDictionary listRow(const Row& row) {
    return {{"id", row.int64("id")}, {"doctor", orNull(row.optionalText("doctor"))}};
}

} // namespace

ProfilesStore& ProfilesStore::shared() {
    auto& instance = holder();
    if (!instance) {
        instance = std::make_unique<ProfilesStore>(MainDb::shared().dbQueue());
    }
    return *instance;
}

void ProfilesStore::resetForTesting() {
    holder().reset();
}

std::vector<RowDictionary> ProfilesStore::query(const MessageValue::Dictionary& offset, std::int64_t limit) {
    const auto found = offset.find("id");
    if (found == offset.end()) {
        throw Failure("The offset needs the key \"id\".");
    }
    const MessageValue& afterId = found->second;
    const bool firstPage = afterId.isNull() || afterId.isAbsent();
    const auto id = firstPage ? std::nullopt : wholeNumber(afterId);
    if (!firstPage && !id) {
        throw Failure("The offset's \"id\" must be null or a whole number.");
    }
    return dbQueue_->read([&](Database& db) {
        return firstPage ? db.fetchAll("SELECT id, doctor FROM profiles ORDER BY id LIMIT ?", {limit}, listRow)
                         : db.fetchAll("SELECT id, doctor FROM profiles WHERE id > ? ORDER BY id LIMIT ?", {*id, limit},
                                       listRow);
    });
}

std::optional<std::string> ProfilesStore::getItem(ProfileId id, const std::string& key) {
    const std::string_view column = textColumn(key);
    const std::string sql = "SELECT " + quoted(column) + " FROM profiles WHERE id = ?";
    auto value = dbQueue_->read([&](Database& db) {
        return db.fetchOne(sql, {id}, [&](const Row& row) { return row.optionalText(column); });
    });
    if (!value) {
        throw Failure("There is no profile with the id " + std::to_string(id) + ".");
    }
    return std::move(*value);
}

void ProfilesStore::setItem(ProfileId id, const std::string& key, const std::optional<std::string>& value) {
    const std::string sql = "UPDATE profiles SET " + quoted(textColumn(key)) + " = ? WHERE id = ?";
    const sqlite::DatabaseValue bound = value ? sqlite::DatabaseValue(*value) : sqlite::DatabaseValue(nullptr);
    dbQueue_->write([&](Database& db) { db.execute(sql, {bound, id}); });
}

ProfileId ProfilesStore::add(const ColumnValues& values) {
    sqlite::StatementArguments::Positional arguments;
    for (const std::string_view column : textColumns) {
        const auto found = values.find(std::string(column));
        if (found == values.end() || found->second.isNull() || found->second.isAbsent()) {
            arguments.emplace_back(nullptr);
        } else if (found->second.isString()) {
            arguments.emplace_back(found->second.asString());
        } else {
            throw Failure("The value of " + std::string(column) + " must be a string or null.");
        }
    }
    return dbQueue_->write([&](Database& db) {
        db.execute(R"(INSERT INTO profiles(doctor, "pdf-customizations", "pdf-layout-id", "pdf-watermarks-metadata", "locale-code") VALUES(?,?,?,?,?))",
                   arguments);
        return db.lastInsertedRowId();
    });
}

void ProfilesStore::remove(ProfileId id) {
    dbQueue_->write([&](Database& db) {
        db.execute(SqlLiteral("DELETE FROM profiles WHERE id = ", SqlLiteral::value(id)));
    });
}

} // namespace tavelmoor
