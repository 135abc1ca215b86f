#include "storage/PrescriptionsStore.h"

#include "bridge/BodyReader.h"
#include "platform/Failure.h"
#include "storage/PrescriptionsDb.h"

#include <map>
#include <string>
#include <string_view>

namespace tavelmoor {

namespace {

using sqlite::Database;
using sqlite::DatabaseValue;
using sqlite::Row;
using sqlite::SqlLiteral;
using sqlite::StatementArguments;

std::map<ProfileId, std::unique_ptr<PrescriptionsStore>>& cache() {
    static std::map<ProfileId, std::unique_ptr<PrescriptionsStore>> stores;
    return stores;
}

// How `get` reads a column.
enum class Kind { int64, text, optionalInt64, optionalText, optionalFloat };

struct Column {
    std::string_view name;
    Kind kind;
};

// The columns of `prescriptions` other than `id`, in the schema's order: the only names that `add` and
// `edit` write.
constexpr Column columns[] = {
    {"date", Kind::int64},
    {"doctor_name", Kind::text},
    {"doctor_qualification", Kind::text},
    {"doctor_address", Kind::text},
    {"doctor_registration_no", Kind::text},
    {"doctor_mobile_no", Kind::text},
    {"doctor_hospital_name", Kind::text},
    {"doctor_other_details", Kind::text},
    {"patient_name", Kind::text},
    {"patient_dob", Kind::optionalInt64},
    {"patient_age", Kind::text},
    {"patient_gender", Kind::optionalText},
    {"patient_address", Kind::text},
    {"patient_mobile_no", Kind::text},
    {"patient_height_value", Kind::optionalFloat},
    {"patient_height_unit", Kind::optionalText},
    {"patient_weight_value", Kind::optionalFloat},
    {"patient_weight_unit", Kind::optionalText},
    {"patient_diagnosis", Kind::text},
    {"chief_complaints", Kind::text},
    {"clinical_features", Kind::text},
    {"examination", Kind::text},
    {"investigations", Kind::text},
    {"advice", Kind::text},
    {"notes", Kind::text},
    {"anything_else", Kind::text},
    {"drugs", Kind::text},
    {"flags", Kind::int64},
};

template <typename T>
MessageValue orNull(const std::optional<T>& value) {
    return value ? MessageValue(*value) : MessageValue::null();
}

MessageValue readColumn(const Row& row, const Column& column) {
    switch (column.kind) {
    case Kind::int64:
        return row.int64(column.name);
    case Kind::text:
        return row.text(column.name);
    case Kind::optionalInt64:
        return orNull(row.optionalInt64(column.name));
    case Kind::optionalText:
        return orNull(row.optionalText(column.name));
    case Kind::optionalFloat: {
        const auto number = row.optionalFloat(column.name);
        // The single-precision value, widened exactly: 70.3 reads back as 70.30000305175781.
        return number ? MessageValue(static_cast<double>(*number)) : MessageValue::null();
    }
    }
    return MessageValue::null();
}

// The column names and bound values of an add or an edit, in the values' order, after every check:
// each key one of the columns, spelled exactly; at least one key; no array or dictionary value.
struct ColumnsToWrite {
    std::vector<std::string_view> names;
    StatementArguments::Positional values;
};

DatabaseValue storable(const std::string& column, const MessageValue& value) {
    if (value.isString()) {
        return value.asString();
    }
    if (value.isInt()) {
        return value.asInt();
    }
    if (value.isDouble()) {
        return value.asDouble();
    }
    if (value.isBool()) {
        return std::int64_t{value.asBool() ? 1 : 0};
    }
    if (value.isNull() || value.isAbsent()) {
        return nullptr;
    }
    throw Failure("The value of the column " + column + " cannot be stored: it is an array or a dictionary.");
}

ColumnsToWrite columnsToWrite(const ColumnValues& values) {
    if (values.empty()) {
        throw Failure("No column to write.");
    }
    ColumnsToWrite result;
    for (const auto& [key, value] : values) {
        const Column* column = nullptr;
        for (const Column& candidate : columns) {
            if (candidate.name == key) {
                column = &candidate;
                break;
            }
        }
        if (column == nullptr) {
            throw Failure("Not a column of prescriptions: " + key);
        }
        // The name written into the statement is the table's own, never the message's text.
        result.names.push_back(column->name);
        result.values.push_back(storable(key, value));
    }
    return result;
}

std::int64_t offsetKey(const MessageValue::Dictionary& offset, const std::string& key) {
    const auto found = offset.find(key);
    const auto number = found == offset.end() ? std::nullopt : wholeNumber(found->second);
    if (!number) {
        throw Failure("The offset needs a whole number under \"" + key + "\".");
    }
    return *number;
}

RowDictionary listRow(const Row& row) {
    return {{"date", row.int64("date")}, {"id", row.int64("id")}, {"patient_name", row.text("patient_name")}};
}

} // namespace

PrescriptionsStore& PrescriptionsStore::forProfile(ProfileId profileId) {
    auto& stores = cache();
    auto found = stores.find(profileId);
    if (found == stores.end()) {
        auto store = std::make_unique<PrescriptionsStore>(PrescriptionsDb::forProfile(profileId).dbQueue());
        found = stores.emplace(profileId, std::move(store)).first;
    }
    return *found->second;
}

void PrescriptionsStore::removeFromCache(ProfileId profileId) {
    cache().erase(profileId);
}

void PrescriptionsStore::resetForTesting() {
    cache().clear();
}

std::vector<RowDictionary> PrescriptionsStore::query(const PageOffset& offset, std::int64_t limit) {
    // The offset is read whole before any statement runs.
    std::optional<StatementArguments> afterOffset;
    if (offset) {
        const std::int64_t date = offsetKey(*offset, "date");
        const std::int64_t id = offsetKey(*offset, "id");
        afterOffset = StatementArguments::named({{"offsetDate", date}, {"offsetId", id}, {"limit", limit}});
    }
    return dbQueue_->read([&](Database& db) {
        return afterOffset
                   ? db.fetchAll("SELECT date, id, patient_name FROM prescriptions WHERE (date = :offsetDate AND id < "
                                 ":offsetId) OR date < :offsetDate ORDER BY date DESC, id DESC LIMIT :limit",
                                 *afterOffset, listRow)
                   : db.fetchAll("SELECT date, id, patient_name FROM prescriptions ORDER BY date DESC, id DESC LIMIT ?",
                                 {limit}, listRow);
    });
}

RowDictionary PrescriptionsStore::get(std::int64_t id) {
    return dbQueue_->read([&](Database& db) {
        auto row = db.fetchOne("SELECT * FROM prescriptions WHERE id = ?", {id}, [](const Row& found) {
            RowDictionary result;
            for (const Column& column : columns) {
                result.emplace(column.name, readColumn(found, column));
            }
            return result;
        });
        if (!row) {
            throw Failure("There is no prescription with the id " + std::to_string(id) + ".");
        }
        return std::move(*row);
    });
}

std::int64_t PrescriptionsStore::add(const ColumnValues& values) {
    const ColumnsToWrite toWrite = columnsToWrite(values);
    std::string sql = "INSERT INTO prescriptions (";
    std::string parameters;
    for (std::size_t index = 0; index < toWrite.names.size(); ++index) {
        sql += (index == 0 ? "\"" : ", \"") + std::string(toWrite.names[index]) + "\"";
        parameters += index == 0 ? "?" : ", ?";
    }
    sql += ") VALUES (" + parameters + ")";
    return dbQueue_->write([&](Database& db) {
        db.execute(sql, toWrite.values);
        return db.lastInsertedRowId();
    });
}

void PrescriptionsStore::edit(std::int64_t id, const ColumnValues& values) {
    ColumnsToWrite toWrite = columnsToWrite(values);
    std::string sql = "UPDATE prescriptions SET ";
    for (std::size_t index = 0; index < toWrite.names.size(); ++index) {
        sql += (index == 0 ? "\"" : ", \"") + std::string(toWrite.names[index]) + "\" = ?";
    }
    sql += " WHERE id = ?";
    toWrite.values.emplace_back(id);
    dbQueue_->write([&](Database& db) { db.execute(sql, toWrite.values); });
}

void PrescriptionsStore::remove(std::int64_t id) {
    dbQueue_->write([&](Database& db) {
        db.execute(SqlLiteral("DELETE FROM prescriptions WHERE id = ", SqlLiteral::value(id)));
    });
}

} // namespace tavelmoor
