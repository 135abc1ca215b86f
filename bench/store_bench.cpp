// The stores against the raw sqlite3 API. Each store operation is paired with its raw twin: the very
// statements it runs (transaction statements and pragmas included), prepared and stepped by hand on a
// connection of the same kind, building the same result values. The two run in alternating batches
// in one benchmark, so that both see the same load on the machine; each pair reports the mean time of
// an operation on either side and their ratio. Then a page deep in a table of more than 1,000,000
// rows against the first page. A summary table of the ratios closes the output.
//
//     build/bench/store_bench [--benchmark_filter=prescriptions]

#include "RawDb.h"

#include "storage/MainDb.h"
#include "storage/Paths.h"
#include "storage/PrescriptionsDb.h"
#include "storage/PrescriptionsStore.h"
#include "storage/ProfilesStore.h"
#include "storage/SuggestionsStore.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tavelmoor;
using tavelmoor::bench::RawDb;
namespace fs = std::filesystem;

// More rows than the deep page's position, so that a full page follows it.
constexpr std::int64_t tableRows = 1'000'100;
// Counted from 1 at the newest row, as prescriptionAt takes it; the profiles benchmarks use it as
// an id instead.
constexpr std::int64_t deepPosition = 1'000'000;
constexpr std::int64_t pageSize = 20;

// ---------------------------------------------------------------------------------------------------
// Paired measurement.

// One side of a pair: `op(i)` is the operation timed; `setup(n)`, untimed, readies n of them.
struct Side {
    // Receives the operation's index within its batch, 0 to batch - 1, which the edit and remove
    // sides use to pick a text or a row.
    std::function<void(int)> op;
    // Left null when nothing needs readying; when set, it is called with the batch size before the
    // clock starts.
    std::function<void(int)> setup = nullptr;
};

// Mean microseconds per operation of each side, kept for the summary that main prints.
struct PairResult {
    double firstMicros = 0;
    double secondMicros = 0;
    // The highest a/b ratio that main's summary reports as met.
    double target = 0;
};

// Keyed by pair name; the std::map makes the summary come out in name order.
std::map<std::string, PairResult>& results() {
    static std::map<std::string, PairResult> byName;
    return byName;
}

// Setup runs before the clock starts, so only the op calls are timed; the result is the whole
// batch's time in microseconds.
double timeBatch(const Side& side, int batch) {
    if (side.setup) {
        side.setup(batch);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) {
        side.op(i);
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Runs batches of each side in turn, the first side first in every other round.
void runPair(benchmark::State& state, const std::string& name, const Side& first, const Side& second, int batch,
             double target) {
    double firstTotal = 0;
    double secondTotal = 0;
    std::int64_t operations = 0;
    bool firstLeads = true;
    // Each iteration times one batch of each side, so both sides run the same number of
    // operations.
    for (auto _ : state) {
        if (firstLeads) {
            firstTotal += timeBatch(first, batch);
            secondTotal += timeBatch(second, batch);
        } else {
            secondTotal += timeBatch(second, batch);
            firstTotal += timeBatch(first, batch);
        }
        // Alternating the lead spreads any gain from going first or second evenly over both sides.
        firstLeads = !firstLeads;
        operations += batch;
    }
    // Means per operation: with batch 4 and 150 iterations, operations is 600 and each side's
    // total is divided by 600.
    const PairResult result{firstTotal / static_cast<double>(operations),
                            secondTotal / static_cast<double>(operations), target};
    state.counters["a_us"] = result.firstMicros;
    state.counters["b_us"] = result.secondMicros;
    // Above 1 means the first side is slower: 12 µs against 10 µs gives 1.2.
    state.counters["a/b"] = result.firstMicros / result.secondMicros;
    // The library may run this body more than once with growing iteration counts; each run
    // overwrites the entry, so the summary keeps the last.
    results()[name] = result;
}

// A pair of reads (many in a batch) or of writes (few: each commits to disk).
void registerPair(const std::string& name, std::function<std::pair<Side, Side>()> make, bool writes, double target) {
    // Nothing touches a database until this body runs, so a filter that leaves out every benchmark
    // of a database never fills its tables.
    auto* registered = benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        // make builds the two sides afresh on each run, so id lists and counters held by the sides
        // start anew.
        const auto [first, second] = make();
        // One untimed batch of each side first: it fills the tables on their first use and warms the caches.
        timeBatch(first, writes ? 1 : 20);
        timeBatch(second, writes ? 1 : 20);
        // Reads time 200 operations per side per iteration; writes time 4, since each one commits
        // to disk.
        runPair(state, name, first, second, writes ? 4 : 200, target);
    });
    if (writes) {
        // A fixed count keeps the number of commits known: 150 iterations of 4 writes make 600 per
        // side, plus the one of the warm-up.
        registered->Iterations(150);
    } else {
        // Read pairs run for at least a second, the library choosing the iteration count.
        registered->MinTime(1.0);
    }
    registered->Unit(benchmark::kMicrosecond);
}

// ---------------------------------------------------------------------------------------------------
// The scratch data folder and its tables, filled once per run through a raw connection.

const fs::path& scratch() {
    // One folder per process, named by its id, so two runs at once do not share databases; main
    // removes it at the end.
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("tavelmoor-store-bench-" + std::to_string(getpid()));
        fs::create_directories(path);
        // Each function here that reaches a database calls scratch() first, directly or through
        // prescriptions() or rawMain(), so this is set before any database path is looked up.
        setenv("XDG_DATA_HOME", path.c_str(), 1);
        return path;
    }();
    return folder;
}

// Inserts rows 1 to tableRows in one write transaction through one prepared statement; bind sets
// that row's parameters from its number.
void fill(RawDb& raw, const char* what, const char* insert, const std::function<void(RawDb::Statement&, std::int64_t)>& bind) {
    std::fprintf(stderr, "Filling %s with %lld rows...\n", what, static_cast<long long>(tableRows));
    raw.write([&] {
        RawDb::Statement statement = raw.prepare(insert);
        for (std::int64_t row = 1; row <= tableRows; ++row) {
            bind(statement, row);
            statement.step();
            // reset readies the statement for the next row; the next bind replaces the values
            // bound before.
            sqlite3_reset(statement.get());
        }
        return 0;
    });
}

// Keys fall in pairs, so the keyset rule's tie on its first column is exercised.
std::int64_t keyOfRow(std::int64_t row) {
    // Row 1 maps alone to the base value; rows 2 and 3 both add 1, rows 4 and 5 both add 2, and so
    // on.
    return 1'600'000'000'000 + row / 2;
}

// ---------------------------------------------------------------------------------------------------
// Prescriptions.

constexpr ProfileId benchProfile = 1;

// Shared by the sample row and the fill statement, so both write the same 19 text columns.
constexpr const char* prescriptionTextColumns[] = {
    "doctor_name",       "doctor_qualification", "doctor_address",       "doctor_registration_no",
    "doctor_mobile_no",  "doctor_hospital_name", "doctor_other_details", "patient_age",
    "patient_address",   "patient_mobile_no",    "patient_diagnosis",    "chief_complaints",
    "clinical_features", "examination",          "investigations",       "advice",
    "notes",             "anything_else",        "drugs"};

// Carries the same flags, height and text as the fill's literals; only the date and the patient
// name differ.
ColumnValues samplePrescription() {
    ColumnValues values{{"date", std::int64_t{1'700'000'000'000}},
                        {"patient_name", "Patient"},
                        {"flags", 0},
                        {"patient_height_value", 70.3}};
    for (const char* column : prescriptionTextColumns) {
        values.emplace(column, "some text");
    }
    return values;
}

PrescriptionsStore& prescriptions() {
    // Built once on first use; every later call returns the same store over the table already
    // filled.
    static PrescriptionsStore& store = []() -> PrescriptionsStore& {
        scratch();
        PrescriptionsStore& made = PrescriptionsStore::forProfile(benchProfile);
        // The store is obtained before this connection opens the file, the order rawMain keeps for
        // the main database.
        RawDb raw(PrescriptionsDb::dbPath(benchProfile));
        // Only id, date and patient name are bound per row; the rest take literals, as in VALUES
        // (?, ?, ?, 0, 70.3, 'some text', ...).
        std::string sql = "INSERT INTO prescriptions (id, date, patient_name, flags, patient_height_value";
        std::string values = "?, ?, ?, 0, 70.3";
        for (const char* column : prescriptionTextColumns) {
            sql += std::string(", ") + column;
            values += ", 'some text'";
        }
        sql += ") VALUES (" + values + ")";
        fill(raw, "prescriptions", sql.c_str(), [](RawDb::Statement& insert, std::int64_t id) {
            insert.bindInt(1, id);
            insert.bindInt(2, keyOfRow(id));
            insert.bindText(3, "Patient " + std::to_string(id));
        });
        return made;
    }();
    return store;
}

RawDb& rawPrescriptions() {
    // The comma operator runs prescriptions() first, so the table is filled before this connection
    // opens.
    static RawDb raw = (prescriptions(), RawDb(PrescriptionsDb::dbPath(benchProfile)));
    return raw;
}

// The row at `position` (1 = newest) of the descending order, as a previous page's last row.
RowDictionary prescriptionAt(std::int64_t position) {
    // The date grows with the id, so the newest row has the highest id: position 1 gives id
    // 1,000,100 and position 1,000,000 gives id 101.
    const std::int64_t id = tableRows - position + 1;
    // Holds the two ordering columns and the name, the keys a returned row carries, as a previous
    // page would hand it on.
    return {{"date", keyOfRow(id)}, {"id", id}, {"patient_name", "Patient " + std::to_string(id)}};
}

std::vector<RowDictionary> rawPrescriptionsQuery(RawDb& raw, const PageOffset& offset, std::int64_t limit) {
    return raw.read([&] {
        // The keyset clause keeps rows strictly after the offset in date DESC, id DESC order. From
        // prescriptionAt(1,000,000), id 101: id 100 shares its date, then ids 99 downward have
        // smaller dates, so the page holds ids 100 to 81.
        RawDb::Statement statement =
            offset ? raw.prepare("SELECT date, id, patient_name FROM prescriptions WHERE (date = :offsetDate AND id < "
                                 ":offsetId) OR date < :offsetDate ORDER BY date DESC, id DESC LIMIT :limit")
                   : raw.prepare("SELECT date, id, patient_name FROM prescriptions ORDER BY date DESC, id DESC LIMIT ?");
        if (offset) {
            // A named parameter used twice has one index, so this one bind sets both uses of
            // :offsetDate.
            statement.bindInt(sqlite3_bind_parameter_index(statement.get(), ":offsetDate"), offset->at("date").asInt());
            statement.bindInt(sqlite3_bind_parameter_index(statement.get(), ":offsetId"), offset->at("id").asInt());
            statement.bindInt(sqlite3_bind_parameter_index(statement.get(), ":limit"), limit);
        } else {
            statement.bindInt(1, limit);
        }
        std::vector<RowDictionary> rows;
        while (statement.step()) {
            // Columns are read by position, so this follows the SELECT list order date, id,
            // patient_name.
            rows.push_back({{"date", statement.columnInt(0)},
                            {"id", statement.columnInt(1)},
                            {"patient_name", statement.columnText(2)}});
        }
        return rows;
    });
}

// Returns an empty row when no row has the id.
RowDictionary rawPrescriptionsGet(RawDb& raw, std::int64_t id) {
    return raw.read([&] {
        RawDb::Statement statement = raw.prepare("SELECT * FROM prescriptions WHERE id = ?");
        statement.bindInt(1, id);
        RowDictionary row;
        if (!statement.step()) {
            return row;
        }
        sqlite3_stmt* s = statement.get();
        // Starts at column 1, so the first column of SELECT * is left out of the row.
        for (int index = 1; index < sqlite3_column_count(s); ++index) {
            const char* name = sqlite3_column_name(s, index);
            switch (sqlite3_column_type(s, index)) {
            case SQLITE_NULL:
                row.emplace(name, StoreValue::null());
                break;
            case SQLITE_INTEGER:
                row.emplace(name, statement.columnInt(index));
                break;
            case SQLITE_FLOAT:
                // Each REAL goes through float and back, so 70.3 comes out as the float nearest to
                // it rather than as the double.
                row.emplace(name, static_cast<double>(static_cast<float>(sqlite3_column_double(s, index))));
                break;
            default:
                row.emplace(name, statement.columnText(index));
            }
        }
        return row;
    });
}

// Builds the statement text before the transaction, quoting each column; with date and flags it
// reads INSERT INTO prescriptions ("date", "flags") VALUES (?, ?).
std::int64_t rawPrescriptionsAdd(RawDb& raw, const ColumnValues& values) {
    std::string sql = "INSERT INTO prescriptions (";
    std::string parameters;
    for (const auto& [column, value] : values) {
        sql += (parameters.empty() ? "\"" : ", \"") + column + "\"";
        parameters += parameters.empty() ? "?" : ", ?";
    }
    sql += ") VALUES (" + parameters + ")";
    return raw.write([&] {
        RawDb::Statement statement = raw.prepare(sql.c_str());
        int index = 1;
        // The second pass walks the same values in the same order as the first, so the nth
        // placeholder gets the nth value.
        for (const auto& [column, value] : values) {
            if (value.isInt()) {
                statement.bindInt(index, value.asInt());
            } else if (value.isDouble()) {
                // Values that are neither integer nor real are bound as text.
                sqlite3_bind_double(statement.get(), index, value.asDouble());
            } else {
                statement.bindText(index, value.asString());
            }
            ++index;
        }
        statement.step();
        // Read after the step and before COMMIT, on this connection, so it is the id of this
        // insert.
        return raw.lastInsertedRowId();
    });
}

// With text, it is bound as ?1 and the id as ?2; without, the id is ?1, so the SQL must list its
// placeholders in that order.
void rawExecute(RawDb& raw, const char* sql, std::int64_t id, const std::string* text = nullptr) {
    raw.write([&] {
        RawDb::Statement statement = raw.prepare(sql);
        int index = 1;
        if (text != nullptr) {
            statement.bindText(index++, *text);
        }
        statement.bindInt(index, id);
        statement.step();
        return 0;
    });
}

void registerPrescriptions() {
    // Makes a pair maker for a given offset: the first side pages through the store, the second
    // through the raw query, both pageSize rows.
    const auto query = [](PageOffset offset) {
        return [offset] {
            return std::pair(Side{[offset](int) { benchmark::DoNotOptimize(prescriptions().query(offset, pageSize)); }},
                             Side{[offset](int) {
                                 benchmark::DoNotOptimize(rawPrescriptionsQuery(rawPrescriptions(), offset, pageSize));
                             }});
        };
    };
    registerPair("prescriptions.readBlock store/raw", [] {
        // The comma operator fills the table before the queue is taken.
        const auto queue = (prescriptions(), PrescriptionsDb::forProfile(benchProfile).dbQueue());
        return std::pair(Side{[queue](int) { benchmark::DoNotOptimize(queue->read([](sqlite::Database&) { return 0; })); }},
                         Side{[](int) { benchmark::DoNotOptimize(rawPrescriptions().read([] { return 0; })); }});
    }, false, 1.10);
    registerPair("prescriptions.query.first store/raw", query(std::nullopt), false, 1.10);
    registerPair("prescriptions.query.deep store/raw", query(prescriptionAt(deepPosition)), false, 1.10);
    registerPair("prescriptions.get store/raw", [] {
        // Row 500,050, tableRows / 2, is read whole on both sides.
        return std::pair(Side{[](int) { benchmark::DoNotOptimize(prescriptions().get(tableRows / 2)); }},
                         Side{[](int) { benchmark::DoNotOptimize(rawPrescriptionsGet(rawPrescriptions(), tableRows / 2)); }});
    }, false, 1.10);
    // Both sides insert the same sample row; each add commits, and the table grows by 4 rows per
    // side per iteration.
    registerPair("prescriptions.add store/raw", [] {
        const ColumnValues values = samplePrescription();
        return std::pair(Side{[values](int) { benchmark::DoNotOptimize(prescriptions().add(values)); }},
                         Side{[values](int) { benchmark::DoNotOptimize(rawPrescriptionsAdd(rawPrescriptions(), values)); }});
    }, true, 1.10);
    // Row 333,366, tableRows / 3, is edited on both sides, each time with a name that holds the
    // operation index.
    registerPair("prescriptions.edit store/raw", [] {
        // Each write changes the row: SQLite skips writing a row whose content stays the same.
        return std::pair(Side{[](int i) { prescriptions().edit(tableRows / 3, ColumnValues{{"patient_name", "Edited " + std::to_string(i)}}); }},
                         Side{[](int i) {
                             const std::string text = "Edited " + std::to_string(i);
                             rawExecute(rawPrescriptions(), R"(UPDATE prescriptions SET "patient_name" = ? WHERE id = ?)",
                                        tableRows / 3, &text);
                         }});
    }, true, 1.10);
    registerPair("prescriptions.remove store/raw", [] {
        // Each side removes rows that its untimed setup has just added.
        auto storeIds = std::make_shared<std::vector<std::int64_t>>();
        auto rawIds = std::make_shared<std::vector<std::int64_t>>();
        // Both setups add their rows through the raw connection, so only the removal differs
        // between the sides.
        const auto addRows = [](std::shared_ptr<std::vector<std::int64_t>> ids) {
            return [ids](int n) {
                ids->clear();
                for (int i = 0; i < n; ++i) {
                    ids->push_back(rawPrescriptionsAdd(rawPrescriptions(), samplePrescription()));
                }
            };
        };
        // op(i) removes the ith id that its setup has just stored; the warm-up batch adds and
        // removes one row.
        return std::pair(Side{[storeIds](int i) { prescriptions().remove((*storeIds)[i]); }, addRows(storeIds)},
                         Side{[rawIds](int i) {
                                  rawExecute(rawPrescriptions(), "DELETE FROM prescriptions WHERE id = ?", (*rawIds)[i]);
                              },
                              addRows(rawIds)});
    }, true, 1.10);
    // Pairs a deep page with a shallow one on the same path, store or raw; the first side is the
    // deep page.
    const auto depth = [](PageOffset deep, PageOffset shallow, bool viaStore) {
        return [=] {
            const auto side = [viaStore](PageOffset offset) {
                return Side{[offset, viaStore](int) {
                    benchmark::DoNotOptimize(viaStore ? prescriptions().query(offset, pageSize)
                                                      : rawPrescriptionsQuery(rawPrescriptions(), offset, pageSize));
                }};
            };
            return std::pair(side(deep), side(shallow));
        };
    };
    // Target 1.2: a page after 1,000,000 rows may take at most a fifth longer than the first page.
    registerPair("prescriptions.query deep/first (store)", depth(prescriptionAt(deepPosition), std::nullopt, true), false, 1.2);
    registerPair("prescriptions.query deep/first (raw)", depth(prescriptionAt(deepPosition), std::nullopt, false), false, 1.2);
    // The shallow side starts after position 20, so both sides go through the offset form of the
    // query, unlike the first page.
    registerPair("prescriptions.query deep/second (store)",
                 depth(prescriptionAt(deepPosition), prescriptionAt(pageSize), true), false, 1.2);
}

// ---------------------------------------------------------------------------------------------------
// Profiles and suggestions, in the main database.

RawDb& rawMain() {
    // Fills profiles and default_drug_suggestions with 1,000,100 rows each, once, after the call
    // below has opened the database.
    static RawDb raw = [] {
        scratch();
        SuggestionsStore::defaultDrugs(); // opens and migrates the main database
        RawDb made(Paths::appSupport() + "/db-main.sqlite");
        // Ids are given explicitly, 1 to 1,000,100, so each id is also its position in ascending
        // order.
        fill(made, "profiles", "INSERT INTO profiles (id, doctor) VALUES (?, ?)", [](RawDb::Statement& insert, std::int64_t id) {
            insert.bindInt(1, id);
            insert.bindText(2, "Dr. " + std::to_string(id));
        });
        // Texts "drug 1" to "drug 1000100", their usages shared in pairs through keyOfRow.
        fill(made, "default_drug_suggestions", "INSERT INTO default_drug_suggestions (value, last_usage) VALUES (?, ?)",
             [](RawDb::Statement& insert, std::int64_t row) {
                 insert.bindText(1, "drug " + std::to_string(row));
                 insert.bindInt(2, keyOfRow(row));
             });
        return made;
    }();
    return raw;
}

// Goes through rawMain first so the tables are filled before the store is handed out.
ProfilesStore& profiles() {
    rawMain();
    return ProfilesStore::shared();
}

SuggestionsStore& suggestions() {
    rawMain();
    return SuggestionsStore::defaultDrugs();
}

// Keyset paging on id alone: an afterId of 1,000,000 yields ids 1,000,001 to 1,000,020.
std::vector<RowDictionary> rawProfilesQuery(RawDb& raw, std::optional<std::int64_t> afterId, std::int64_t limit) {
    return raw.read([&] {
        RawDb::Statement statement = afterId ? raw.prepare("SELECT id, doctor FROM profiles WHERE id > ? ORDER BY id LIMIT ?")
                                             : raw.prepare("SELECT id, doctor FROM profiles ORDER BY id LIMIT ?");
        int index = 1;
        if (afterId) {
            statement.bindInt(index++, *afterId);
        }
        statement.bindInt(index, limit);
        std::vector<RowDictionary> rows;
        while (statement.step()) {
            // The doctor column may be NULL, so it is checked before its text is read.
            rows.push_back({{"id", statement.columnInt(0)},
                            {"doctor", statement.columnIsNull(1) ? StoreValue::null() : StoreValue(statement.columnText(1))}});
        }
        return rows;
    });
}

// Returns nullopt both when no row has the id and when its "pdf-layout-id" is NULL.
std::optional<std::string> rawProfilesGetItem(RawDb& raw, std::int64_t id) {
    return raw.read([&] {
        RawDb::Statement statement = raw.prepare(R"(SELECT "pdf-layout-id" FROM profiles WHERE id = ?)");
        statement.bindInt(1, id);
        std::optional<std::string> value;
        if (statement.step() && !statement.columnIsNull(0)) {
            value = statement.columnText(0);
        }
        return value;
    });
}

std::int64_t rawProfilesAdd(RawDb& raw) {
    return raw.write([&] {
        RawDb::Statement statement = raw.prepare(
            R"(INSERT INTO profiles(doctor, "pdf-customizations", "pdf-layout-id", "pdf-watermarks-metadata", "locale-code") VALUES(?,?,?,?,?))");
        statement.bindText(1, "Dr. New");
        // Placeholders 2 to 5 get NULL, leaving only the doctor set.
        for (int index = 2; index <= 5; ++index) {
            sqlite3_bind_null(statement.get(), index);
        }
        statement.step();
        return raw.lastInsertedRowId();
    });
}

std::vector<RowDictionary> rawSuggestionsQuery(RawDb& raw, const PageOffset& offset, std::int64_t limit) {
    return raw.read([&] {
        const std::string table = "default_drug_suggestions";
        // Values compare as text: from the offset at row 101, "drug 100" shares its usage and
        // sorts just below "drug 101", so it opens the page.
        const std::string sql =
            offset ? "SELECT last_usage, value FROM " + table +
                         " WHERE (last_usage = :offsetLastUsage AND value < :offsetValue) OR last_usage < "
                         ":offsetLastUsage ORDER BY last_usage DESC, value DESC LIMIT :limit"
                   : "SELECT last_usage, value FROM " + table + " ORDER BY last_usage DESC, value DESC LIMIT ?";
        RawDb::Statement statement = raw.prepare(sql.c_str());
        if (offset) {
            // :offsetLastUsage appears twice and this one bind sets both.
            statement.bindInt(sqlite3_bind_parameter_index(statement.get(), ":offsetLastUsage"),
                              offset->at("last_usage").asInt());
            statement.bindText(sqlite3_bind_parameter_index(statement.get(), ":offsetValue"),
                               offset->at("value").asString());
            statement.bindInt(sqlite3_bind_parameter_index(statement.get(), ":limit"), limit);
        } else {
            statement.bindInt(1, limit);
        }
        std::vector<RowDictionary> rows;
        while (statement.step()) {
            rows.push_back({{"last_usage", statement.columnInt(0)}, {"value", statement.columnText(1)}});
        }
        return rows;
    });
}

void rawSuggestionsPut(RawDb& raw, const std::string& value, std::int64_t lastUsage) {
    raw.write([&] {
        // An existing value only has its last_usage replaced; :last_usage is used twice and bound
        // once.
        const std::string sql = "INSERT INTO default_drug_suggestions(value, last_usage) VALUES(:value, :last_usage) "
                                "ON CONFLICT(value) DO UPDATE SET last_usage = :last_usage";
        RawDb::Statement statement = raw.prepare(sql.c_str());
        statement.bindText(sqlite3_bind_parameter_index(statement.get(), ":value"), value);
        statement.bindInt(sqlite3_bind_parameter_index(statement.get(), ":last_usage"), lastUsage);
        statement.step();
        return 0;
    });
}

void rawSuggestionsRemove(RawDb& raw, const std::string& value) {
    raw.write([&] {
        const std::string sql = "DELETE FROM default_drug_suggestions WHERE value = ?";
        RawDb::Statement statement = raw.prepare(sql.c_str());
        statement.bindText(1, value);
        statement.step();
        return 0;
    });
}

void registerMainDatabase() {
    const auto profilesQuery = [](std::optional<std::int64_t> afterId) {
        return [afterId] {
            // The store's first page passes an id holding an empty StoreValue where the raw side
            // passes no afterId.
            const NamedValues offset{{"id", afterId ? StoreValue(*afterId) : StoreValue()}};
            return std::pair(Side{[offset](int) { benchmark::DoNotOptimize(profiles().query(offset, pageSize)); }},
                             Side{[afterId](int) { benchmark::DoNotOptimize(rawProfilesQuery(rawMain(), afterId, pageSize)); }});
        };
    };
    registerPair("profiles.query.first store/raw", profilesQuery(std::nullopt), false, 1.10);
    // deepPosition is taken as an id here, so the page starts at id 1,000,001.
    registerPair("profiles.query.deep store/raw", profilesQuery(deepPosition), false, 1.10);
    registerPair("profiles.getItem store/raw", [] {
        // Reads the one column of row 500,050.
        return std::pair(Side{[](int) { benchmark::DoNotOptimize(profiles().getItem(tableRows / 2, "pdf-layout-id")); }},
                         Side{[](int) { benchmark::DoNotOptimize(rawProfilesGetItem(rawMain(), tableRows / 2)); }});
    }, false, 1.10);
    registerPair("profiles.setItem store/raw", [] {
        // Each write changes the row: SQLite skips writing a row whose content stays the same.
        const auto textOf = [](int i) { return std::to_string(i).insert(0, 1, 'a'); };
        // textOf prepends one 'a', so operation 7 writes "a7".
        return std::pair(Side{[textOf](int i) { profiles().setItem(tableRows / 3, "pdf-layout-id", textOf(i)); }},
                         Side{[textOf](int i) {
                             const std::string text = textOf(i);
                             rawExecute(rawMain(), R"(UPDATE profiles SET "pdf-layout-id" = ? WHERE id = ?)", tableRows / 3, &text);
                         }});
    }, true, 1.10);
    // The store is given only the doctor; the raw side sets the other four columns to NULL itself.
    registerPair("profiles.add store/raw", [] {
        const ColumnValues values{{"doctor", "Dr. New"}};
        return std::pair(Side{[values](int) { benchmark::DoNotOptimize(profiles().add(values)); }},
                         Side{[](int) { benchmark::DoNotOptimize(rawProfilesAdd(rawMain())); }});
    }, true, 1.10);
    // As for prescriptions, both setups add rows through the raw connection and op(i) removes the
    // ith of them.
    registerPair("profiles.remove store/raw", [] {
        auto storeIds = std::make_shared<std::vector<std::int64_t>>();
        auto rawIds = std::make_shared<std::vector<std::int64_t>>();
        const auto addRows = [](std::shared_ptr<std::vector<std::int64_t>> ids) {
            return [ids](int n) {
                ids->clear();
                for (int i = 0; i < n; ++i) {
                    ids->push_back(rawProfilesAdd(rawMain()));
                }
            };
        };
        return std::pair(Side{[storeIds](int i) { profiles().remove((*storeIds)[i]); }, addRows(storeIds)},
                         Side{[rawIds](int i) { rawExecute(rawMain(), "DELETE FROM profiles WHERE id = ?", (*rawIds)[i]); },
                              addRows(rawIds)});
    }, true, 1.10);
    // Both sides go through the store: ids after 1,000,000 against the first page.
    registerPair("profiles.query deep/first (store)", [] {
        const NamedValues deep{{"id", deepPosition}};
        const NamedValues first{{"id", StoreValue()}};
        return std::pair(Side{[deep](int) { benchmark::DoNotOptimize(profiles().query(deep, pageSize)); }},
                         Side{[first](int) { benchmark::DoNotOptimize(profiles().query(first, pageSize)); }});
    }, false, 1.2);

    // Suggestion row r has the text "drug r" and the usage keyOfRow(r); the offset names the position
    // of row 1,000,100 - 1,000,000 + 1, which lies 1,000,000 rows down the list, give or take the order
    // of the two texts that share its usage.
    const auto suggestionOffset = [](std::int64_t row) {
        // Builds an offset from a row number with the two keys the raw query reads, last_usage and
        // value.
        return PageOffset(RowDictionary{{"last_usage", keyOfRow(row)}, {"value", "drug " + std::to_string(row)}});
    };
    // Row 101, which lies 1,000,000 rows down the list.
    const PageOffset deepSuggestion = suggestionOffset(tableRows - deepPosition + 1);
    // Row 1,000,081, the 20th in descending order, so the page after it is the second page.
    const PageOffset secondSuggestion = suggestionOffset(tableRows - pageSize + 1);
    const auto suggestionsQuery = [](PageOffset offset) {
        return [offset] {
            return std::pair(Side{[offset](int) { benchmark::DoNotOptimize(suggestions().query(offset, pageSize)); }},
                             Side{[offset](int) { benchmark::DoNotOptimize(rawSuggestionsQuery(rawMain(), offset, pageSize)); }});
        };
    };
    registerPair("suggestions.query.first store/raw", suggestionsQuery(std::nullopt), false, 1.10);
    registerPair("suggestions.query.deep store/raw", suggestionsQuery(deepSuggestion), false, 1.10);
    registerPair("suggestions.put store/raw", [] {
        auto turn = std::make_shared<std::int64_t>(0);
        // The counter is shared, so each call writes a usage one above the last, from
        // 2,000,000,000,001, above every filled usage; the row changes each time. Both texts exist
        // from the fill, so both sides take the update path.
        return std::pair(Side{[turn](int) { suggestions().put("drug 500000", 2'000'000'000'000 + ++*turn); }},
                         Side{[turn](int) { rawSuggestionsPut(rawMain(), "drug 500001", 2'000'000'000'000 + ++*turn); }});
    }, true, 1.10);
    registerPair("suggestions.remove store/raw", [] {
        const auto putRows = [](const char* prefix) {
            return [prefix](int n) {
                for (int i = 0; i < n; ++i) {
                    // Usage 1 lies below every filled usage, so these rows sort after all filled
                    // ones; with batch 4 the names are "store 0" to "store 3" in every round.
                    rawSuggestionsPut(rawMain(), prefix + std::to_string(i), 1);
                }
            };
        };
        // op(i) removes the ith name that its setup has just put.
        return std::pair(Side{[](int i) { suggestions().remove("store " + std::to_string(i)); }, putRows("store ")},
                         Side{[](int i) { rawSuggestionsRemove(rawMain(), "raw " + std::to_string(i)); }, putRows("raw ")});
    }, true, 1.10);
    // Both sides go through the store: the page after row 101 against the first page.
    registerPair("suggestions.query deep/first (store)", [deepSuggestion] {
        return std::pair(Side{[deepSuggestion](int) { benchmark::DoNotOptimize(suggestions().query(deepSuggestion, pageSize)); }},
                         Side{[](int) { benchmark::DoNotOptimize(suggestions().query(std::nullopt, pageSize)); }});
    }, false, 1.2);
    // Against the page after row 1,000,081, so both sides take the offset form of the query.
    registerPair("suggestions.query deep/second (store)", [deepSuggestion, secondSuggestion] {
        return std::pair(Side{[deepSuggestion](int) { benchmark::DoNotOptimize(suggestions().query(deepSuggestion, pageSize)); }},
                         Side{[secondSuggestion](int) { benchmark::DoNotOptimize(suggestions().query(secondSuggestion, pageSize)); }});
    }, false, 1.2);
}

} // namespace

// Registers every pair before Initialize so the filter flag applies to them, then prints a summary
// of the pairs that ran.
int main(int argc, char** argv) {
    registerPrescriptions();
    registerMainDatabase();
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it recognises; anything left is reported and ends the run with
    // 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-44s %10s %10s %8s  %s\n", "pair (a/b)", "a (us)", "b (us)", "a/b", "target");
    for (const auto& [name, result] : results()) {
        // For example 11.0 µs against 10.0 µs gives 1.100, which meets a target of 1.10, while
        // 1.150 would print MISSED.
        const double ratio = result.firstMicros / result.secondMicros;
        std::printf("%-44s %10.2f %10.2f %8.3f  <= %.2f %s\n", name.c_str(), result.firstMicros, result.secondMicros,
                    ratio, result.target, ratio <= result.target ? "met" : "MISSED");
    }
    std::error_code ignored;
    // Removes the scratch folder with its databases, ignoring any error.
    fs::remove_all(scratch(), ignored);
    return 0;
}
