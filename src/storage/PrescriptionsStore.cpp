/*
 * Serves one profile's prescriptions table: a store is cached per profile on top of that profile's
 * PrescriptionsDb queue, and each method runs its SQL inside the queue's read or write. Writes are
 * checked against the fixed column list before any SQL is built, so only the table's own names
 * reach a statement. Pages run newest first by date, then id, and a later page starts after its
 * offset's (date, id) pair.
 */
#include "storage/PrescriptionsStore.h"

#include "platform/Failure.h"
#include "storage/OffsetKeys.h"
#include "storage/PrescriptionsDb.h"
#include "storage/StoreColumn.h"

#include <map>
#include <string>
#include <string_view>

namespace tavelmoor {

namespace {

using sqlite::Database;
using sqlite::Row;
using sqlite::StatementArguments;

// At most one store per profile; erasing an entry drops the store, while the database stays in
// PrescriptionsDb's own cache.
std::map<ProfileId, std::unique_ptr<PrescriptionsStore>>& cache() {
    static std::map<ProfileId, std::unique_ptr<PrescriptionsStore>> stores;
    return stores;
}

// The columns of `prescriptions` other than `id`, in the schema's order, with what each holds: the
// only names that `add` and `edit` write, and the kinds in which `get` reads them.
constexpr StoreColumn columns[] = {
    {"date", ColumnKind::int64, false},
    {"doctor_name", ColumnKind::textOrNumber, false},
    {"doctor_qualification", ColumnKind::textOrNumber, false},
    {"doctor_address", ColumnKind::textOrNumber, false},
    {"doctor_registration_no", ColumnKind::textOrNumber, false},
    {"doctor_mobile_no", ColumnKind::textOrNumber, false},
    {"doctor_hospital_name", ColumnKind::textOrNumber, false},
    {"doctor_other_details", ColumnKind::textOrNumber, false},
    {"patient_name", ColumnKind::textOrNumber, false},
    {"patient_dob", ColumnKind::int64, true},
    {"patient_age", ColumnKind::textOrNumber, false},
    {"patient_gender", ColumnKind::textOrNumber, true},
    {"patient_address", ColumnKind::textOrNumber, false},
    {"patient_mobile_no", ColumnKind::textOrNumber, false},
    {"patient_height_value", ColumnKind::float32, true},
    {"patient_height_unit", ColumnKind::textOrNumber, true},
    {"patient_weight_value", ColumnKind::float32, true},
    {"patient_weight_unit", ColumnKind::textOrNumber, true},
    {"patient_diagnosis", ColumnKind::textOrNumber, false},
    {"chief_complaints", ColumnKind::textOrNumber, false},
    {"clinical_features", ColumnKind::textOrNumber, false},
    {"examination", ColumnKind::textOrNumber, false},
    {"investigations", ColumnKind::textOrNumber, false},
    {"advice", ColumnKind::textOrNumber, false},
    {"notes", ColumnKind::textOrNumber, false},
    {"anything_else", ColumnKind::textOrNumber, false},
    {"drugs", ColumnKind::textOrNumber, false},
    {"flags", ColumnKind::flags, false},
};

// The column names and bound values of an add or an edit, in the values' order, after every check:
// each key one of the columns, spelled exactly; at least one key; each value one that its column can
// give back.
struct ColumnsToWrite {
    // Views of the names in `columns`, which are literals, so they stay valid after the caller's
    // values are gone.
    std::vector<std::string_view> names;
    // values[i] is bound to names[i]; edit appends the id after them for its WHERE clause.
    StatementArguments::Positional values;
};

// Names come out in the iteration order of `values`, and add and edit build their placeholders in
// that same order.
ColumnsToWrite columnsToWrite(const ColumnValues& values) {
    // With no column the INSERT would have an empty column list and the UPDATE no SET, neither of
    // which is valid SQL.
    if (values.empty()) {
        throw Failure("No column to write.");
    }
    ColumnsToWrite result;
    for (const auto& [key, value] : values) {
        const StoreColumn* column = nullptr;
        for (const StoreColumn& candidate : columns) {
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
        result.values.push_back(storableValue(*column, value));
    }
    return result;
}

// The date and id are read along with the name so that a listed row's pair can be handed back as
// the next page's offset.
RowDictionary listRow(const Row& row) {
    return {{"date", row.int64("date")}, {"id", row.int64("id")}, {"patient_name", row.text("patient_name")}};
}

} // namespace

PrescriptionsStore& PrescriptionsStore::forProfile(ProfileId profileId) {
    auto& stores = cache();
    auto found = stores.find(profileId);
    if (found == stores.end()) {
        // The database is opened or reused first; when that throws, nothing enters this cache
        // either.
        auto store = std::make_unique<PrescriptionsStore>(PrescriptionsDb::forProfile(profileId).dbQueue());
        found = stores.emplace(profileId, std::move(store)).first;
    }
    return *found->second;
}

void PrescriptionsStore::deleteStore(ProfileId profileId) {
    // The store goes before the file, so no cached store keeps the closed queue; it is gone even
    // when the delete below throws.
    cache().erase(profileId);
    PrescriptionsDb::deleteStore(profileId);
}

void PrescriptionsStore::resetForTesting() {
    cache().clear();
}

// Rows after the offset in date DESC, id DESC order: same date and a smaller id, or an earlier
// date. For an offset of date 100, id 7, the rows (100, 6) and (99, 50) come, (100, 7) and (101,
// 1) do not.
std::vector<RowDictionary> PrescriptionsStore::query(const PageOffset& offset, std::int64_t limit) {
    // The offset is read whole before any statement runs.
    std::optional<StatementArguments> afterOffset;
    if (offset) {
        const std::int64_t date = offsetWholeNumber(*offset, "date");
        const std::int64_t id = offsetWholeNumber(*offset, "id");
        // Named arguments, because :offsetDate appears twice in the statement.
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
        // SELECT * is read only through `columns`, so `id` is not in the result, and each value
        // comes back in its column's kind.
        auto row = db.fetchOne("SELECT * FROM prescriptions WHERE id = ?", {id}, [](const Row& found) {
            RowDictionary result;
            for (const StoreColumn& column : columns) {
                result.emplace(column.name, readStoredColumn(found, column));
            }
            return result;
        });
        if (!row) {
            throw Failure("There is no prescription with the id " + std::to_string(id) + ".");
        }
        return std::move(*row);
    });
}

// For a write of date then notes this builds INSERT INTO prescriptions ("date", "notes") VALUES
// (?, ?).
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
        // Taken in the same closure, right after the INSERT, so it is that insert's row id.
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
    // Bound last, after the column values, to match the placeholder that ends the statement.
    toWrite.values.emplace_back(id);
    // No count of changed rows is checked, so an id with no row is not reported here, unlike in
    // get.
    dbQueue_->write([&](Database& db) { db.execute(sql, toWrite.values); });
}

// As in edit, deleting an id that has no row is not reported.
void PrescriptionsStore::remove(std::int64_t id) {
    dbQueue_->write([&](Database& db) {
        db.execute("DELETE FROM prescriptions WHERE id = ?", {id});
    });
}

} // namespace tavelmoor
