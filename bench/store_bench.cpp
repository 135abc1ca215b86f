// The stores against the raw sqlite3 API: each store operation, and the very statements it runs
// (transaction statements and pragmas included) written by hand on a connection of the same kind,
// building the same result values. Then a page deep in a table of more than 1,000,000 rows against the
// first page. Prints, after Google Benchmark's table, the ratios store/raw and deep/first.
//
//     build/bench/store_bench [--benchmark_filter=...]

#include "storage/PrescriptionsDb.h"
#include "storage/PrescriptionsStore.h"
#include "storage/sqlite/DatabaseError.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace tavelmoor;
namespace fs = std::filesystem;

// More rows than the deep page's position, so that a full page follows it.
constexpr std::int64_t tableRows = 1'000'100;
constexpr std::int64_t deepPosition = 1'000'000;
constexpr std::int64_t pageSize = 20;

// A connection opened as the access layer opens one, driven by hand.
class RawDb {
public:
    explicit RawDb(const std::string& path) {
        sqlite3* opened = nullptr;
        const int code = sqlite3_open_v2(path.c_str(), &opened,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        db_.reset(opened);
        check(code);
        sqlite3_db_config(opened, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        sqlite3_db_config(opened, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        exec("PRAGMA foreign_keys = ON");
    }

    class Statement {
    public:
        Statement(sqlite3* db, const char* sql) : db_(db) {
            sqlite3_stmt* prepared = nullptr;
            const int code = sqlite3_prepare_v2(db, sql, -1, &prepared, nullptr);
            statement_.reset(prepared);
            if (code != SQLITE_OK) {
                throw sqlite::DatabaseError(code, sqlite3_errmsg(db), sql);
            }
        }
        sqlite3_stmt* get() const { return statement_.get(); }
        bool step() {
            const int code = sqlite3_step(statement_.get());
            if (code != SQLITE_ROW && code != SQLITE_DONE) {
                throw sqlite::DatabaseError(code, sqlite3_errmsg(db_));
            }
            return code == SQLITE_ROW;
        }
        void bindInt(int index, std::int64_t value) { sqlite3_bind_int64(get(), index, value); }
        void bindText(int index, const std::string& value) {
            sqlite3_bind_text64(get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        std::int64_t columnInt(int index) const { return sqlite3_column_int64(get(), index); }
        std::string columnText(int index) const {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(get(), index)),
                               static_cast<std::size_t>(sqlite3_column_bytes(get(), index)));
        }
        bool columnIsNull(int index) const { return sqlite3_column_type(get(), index) == SQLITE_NULL; }

    private:
        struct Finalizer {
            void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
        };
        sqlite3* db_;
        std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
    };

    Statement prepare(const char* sql) { return Statement(db_.get(), sql); }

    void exec(const char* sql) {
        Statement statement = prepare(sql);
        while (statement.step()) {
        }
    }

    template <typename Body>
    auto read(Body&& body) {
        exec("PRAGMA query_only = 1");
        exec("BEGIN DEFERRED TRANSACTION");
        auto result = body();
        exec("COMMIT TRANSACTION");
        exec("PRAGMA query_only = 0");
        return result;
    }

    template <typename Body>
    auto write(Body&& body) {
        exec("BEGIN IMMEDIATE TRANSACTION");
        auto result = body();
        exec("COMMIT TRANSACTION");
        return result;
    }

    std::int64_t lastInsertedRowId() const { return sqlite3_last_insert_rowid(db_.get()); }

private:
    void check(int code) const {
        if (code != SQLITE_OK) {
            throw sqlite::DatabaseError(code, sqlite3_errmsg(db_.get()));
        }
    }
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

// ---------------------------------------------------------------------------------------------------
// Fixture data: a scratch data folder and tables filled once per run.

const fs::path& scratch() {
    static const fs::path folder = [] {
        const fs::path path = fs::temp_directory_path() / ("tavelmoor-store-bench-" + std::to_string(getpid()));
        fs::create_directories(path);
        setenv("XDG_DATA_HOME", path.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::temp_directory_path() / ("tavelmoor-store-bench-" + std::to_string(getpid())), ignored);
        });
        return path;
    }();
    return folder;
}

constexpr const char* textColumns[] = {
    "doctor_name",       "doctor_qualification", "doctor_address",    "doctor_registration_no", "doctor_mobile_no",
    "doctor_hospital_name", "doctor_other_details", "patient_age",    "patient_address",        "patient_mobile_no",
    "patient_diagnosis", "chief_complaints",     "clinical_features", "examination",            "investigations",
    "advice",            "notes",                "anything_else",     "drugs"};

ColumnValues samplePrescription(std::int64_t date) {
    ColumnValues values{{"date", date}, {"patient_name", "Patient"}, {"flags", 0}, {"patient_height_value", 70.3}};
    for (const char* column : textColumns) {
        values.emplace(column, "some text");
    }
    return values;
}

// Dates fall in pairs, so the keyset rule's tie on the date is exercised.
std::int64_t dateOfId(std::int64_t id) {
    return 1'600'000'000'000 + id / 2;
}

constexpr ProfileId benchProfile = 1;

// The profile's store over a table of `tableRows` rows, filled on first use through a raw connection.
PrescriptionsStore& prescriptions() {
    static PrescriptionsStore& store = [&]() -> PrescriptionsStore& {
        scratch();
        PrescriptionsStore& made = PrescriptionsStore::forProfile(benchProfile);
        RawDb raw(PrescriptionsDb::dbPath(benchProfile));
        std::fprintf(stderr, "Filling prescriptions with %lld rows...\n", static_cast<long long>(tableRows));
        raw.write([&] {
            std::string sql = "INSERT INTO prescriptions (id, date, patient_name, flags, patient_height_value";
            std::string parameters = "?, ?, ?, 0, 70.3";
            for (const char* column : textColumns) {
                sql += std::string(", ") + column;
                parameters += ", 'some text'";
            }
            sql += ") VALUES (" + parameters + ")";
            RawDb::Statement insert = raw.prepare(sql.c_str());
            for (std::int64_t id = 1; id <= tableRows; ++id) {
                insert.bindInt(1, id);
                insert.bindInt(2, dateOfId(id));
                insert.bindText(3, "Patient " + std::to_string(id));
                insert.step();
                sqlite3_reset(insert.get());
            }
            return 0;
        });
        return made;
    }();
    return store;
}

RawDb& rawPrescriptions() {
    static RawDb raw = (prescriptions(), RawDb(PrescriptionsDb::dbPath(benchProfile)));
    return raw;
}

// The row at `position` (1 = newest) of the descending order, as the previous page's last row.
RowDictionary prescriptionAt(std::int64_t position) {
    const std::int64_t id = tableRows - position + 1;
    return {{"date", dateOfId(id)}, {"id", id}, {"patient_name", "Patient " + std::to_string(id)}};
}

// ---------------------------------------------------------------------------------------------------
// The raw twins of the store operations.

std::vector<RowDictionary> rawQuery(RawDb& raw, const PageOffset& offset, std::int64_t limit) {
    return raw.read([&] {
        RawDb::Statement statement =
            offset ? raw.prepare("SELECT date, id, patient_name FROM prescriptions WHERE (date = :offsetDate AND id < "
                                 ":offsetId) OR date < :offsetDate ORDER BY date DESC, id DESC LIMIT :limit")
                   : raw.prepare("SELECT date, id, patient_name FROM prescriptions ORDER BY date DESC, id DESC LIMIT ?");
        if (offset) {
            statement.bindInt(sqlite3_bind_parameter_index(statement.get(), ":offsetDate"), offset->at("date").asInt());
            statement.bindInt(sqlite3_bind_parameter_index(statement.get(), ":offsetId"), offset->at("id").asInt());
            statement.bindInt(sqlite3_bind_parameter_index(statement.get(), ":limit"), limit);
        } else {
            statement.bindInt(1, limit);
        }
        std::vector<RowDictionary> rows;
        while (statement.step()) {
            rows.push_back({{"date", statement.columnInt(0)},
                            {"id", statement.columnInt(1)},
                            {"patient_name", statement.columnText(2)}});
        }
        return rows;
    });
}

RowDictionary rawGet(RawDb& raw, std::int64_t id) {
    return raw.read([&] {
        RawDb::Statement statement = raw.prepare("SELECT * FROM prescriptions WHERE id = ?");
        statement.bindInt(1, id);
        RowDictionary row;
        if (!statement.step()) {
            return row;
        }
        sqlite3_stmt* s = statement.get();
        for (int index = 1; index < sqlite3_column_count(s); ++index) {
            const std::string name = sqlite3_column_name(s, index);
            switch (sqlite3_column_type(s, index)) {
            case SQLITE_NULL:
                row.emplace(name, MessageValue::null());
                break;
            case SQLITE_INTEGER:
                row.emplace(name, statement.columnInt(index));
                break;
            case SQLITE_FLOAT:
                row.emplace(name, static_cast<double>(static_cast<float>(sqlite3_column_double(s, index))));
                break;
            default:
                row.emplace(name, statement.columnText(index));
            }
        }
        return row;
    });
}

std::int64_t rawAdd(RawDb& raw, const ColumnValues& values) {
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
        for (const auto& [column, value] : values) {
            if (value.isInt()) {
                statement.bindInt(index, value.asInt());
            } else if (value.isDouble()) {
                sqlite3_bind_double(statement.get(), index, value.asDouble());
            } else {
                statement.bindText(index, value.asString());
            }
            ++index;
        }
        statement.step();
        return raw.lastInsertedRowId();
    });
}

// ---------------------------------------------------------------------------------------------------
// The benchmarks, in pairs named "<operation>/store" and "<operation>/raw".

void queryFirstPageStore(benchmark::State& state) {
    PrescriptionsStore& store = prescriptions();
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.query(std::nullopt, pageSize));
    }
}
void queryFirstPageRaw(benchmark::State& state) {
    RawDb& raw = rawPrescriptions();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawQuery(raw, std::nullopt, pageSize));
    }
}
void queryDeepPageStore(benchmark::State& state) {
    PrescriptionsStore& store = prescriptions();
    const PageOffset offset = prescriptionAt(deepPosition);
    if (store.query(offset, pageSize).at(0).at("id").asInt() != tableRows - deepPosition) {
        state.SkipWithError("the deep page does not start after its offset");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.query(offset, pageSize));
    }
}
void queryDeepPageRaw(benchmark::State& state) {
    RawDb& raw = rawPrescriptions();
    const PageOffset offset = prescriptionAt(deepPosition);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawQuery(raw, offset, pageSize));
    }
}
void queryOffsetOfSecondPageStore(benchmark::State& state) {
    PrescriptionsStore& store = prescriptions();
    const PageOffset offset = prescriptionAt(pageSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.query(offset, pageSize));
    }
}
// An empty read block: the cost of the transaction statements and of the layer around them.
void readBlockStore(benchmark::State& state) {
    const auto queue = PrescriptionsDb::forProfile((prescriptions(), benchProfile)).dbQueue();
    for (auto _ : state) {
        benchmark::DoNotOptimize(queue->read([](sqlite::Database&) { return 0; }));
    }
}
void readBlockRaw(benchmark::State& state) {
    RawDb& raw = rawPrescriptions();
    for (auto _ : state) {
        benchmark::DoNotOptimize(raw.read([] { return 0; }));
    }
}
void getStore(benchmark::State& state) {
    PrescriptionsStore& store = prescriptions();
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.get(tableRows / 2));
    }
}
void getRaw(benchmark::State& state) {
    RawDb& raw = rawPrescriptions();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawGet(raw, tableRows / 2));
    }
}
void addStore(benchmark::State& state) {
    PrescriptionsStore& store = prescriptions();
    const ColumnValues values = samplePrescription(1'700'000'000'000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.add(values));
    }
}
void addRaw(benchmark::State& state) {
    RawDb& raw = rawPrescriptions();
    const ColumnValues values = samplePrescription(1'700'000'000'000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawAdd(raw, values));
    }
}
void editStore(benchmark::State& state) {
    PrescriptionsStore& store = prescriptions();
    std::int64_t turn = 0;
    for (auto _ : state) {
        store.edit(tableRows / 3, ColumnValues{{"patient_name", "Edited " + std::to_string(++turn)}});
    }
}
void editRaw(benchmark::State& state) {
    RawDb& raw = rawPrescriptions();
    std::int64_t turn = 0;
    for (auto _ : state) {
        const ColumnValues values{{"patient_name", "Edited " + std::to_string(++turn)}};
        raw.write([&] {
            RawDb::Statement statement = raw.prepare(R"(UPDATE prescriptions SET "patient_name" = ? WHERE id = ?)");
            statement.bindText(1, values.at("patient_name").asString());
            statement.bindInt(2, tableRows / 3);
            statement.step();
            return 0;
        });
    }
}
void removeStore(benchmark::State& state) {
    PrescriptionsStore& store = prescriptions();
    const ColumnValues values = samplePrescription(1'700'000'000'000);
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t id = store.add(values);
        state.ResumeTiming();
        store.remove(id);
    }
}
void removeRaw(benchmark::State& state) {
    RawDb& raw = rawPrescriptions();
    const ColumnValues values = samplePrescription(1'700'000'000'000);
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t id = rawAdd(raw, values);
        state.ResumeTiming();
        raw.write([&] {
            RawDb::Statement statement = raw.prepare("DELETE FROM prescriptions WHERE id = ?");
            statement.bindInt(1, id);
            statement.step();
            return 0;
        });
    }
}

constexpr int repetitions = 9;

#define STORE_BENCHMARK(function, name) \
    BENCHMARK(function)->Name(name)->Repetitions(repetitions)->ReportAggregatesOnly(true)

STORE_BENCHMARK(readBlockStore, "prescriptions.readBlock/store");
STORE_BENCHMARK(readBlockRaw, "prescriptions.readBlock/raw");
STORE_BENCHMARK(queryFirstPageStore, "prescriptions.query.first/store");
STORE_BENCHMARK(queryFirstPageRaw, "prescriptions.query.first/raw");
STORE_BENCHMARK(queryOffsetOfSecondPageStore, "prescriptions.query.second/store");
STORE_BENCHMARK(queryDeepPageStore, "prescriptions.query.deep/store");
STORE_BENCHMARK(queryDeepPageRaw, "prescriptions.query.deep/raw");
STORE_BENCHMARK(getStore, "prescriptions.get/store");
STORE_BENCHMARK(getRaw, "prescriptions.get/raw");
STORE_BENCHMARK(addStore, "prescriptions.add/store");
STORE_BENCHMARK(addRaw, "prescriptions.add/raw");
STORE_BENCHMARK(editStore, "prescriptions.edit/store");
STORE_BENCHMARK(editRaw, "prescriptions.edit/raw");
STORE_BENCHMARK(removeStore, "prescriptions.remove/store");
STORE_BENCHMARK(removeRaw, "prescriptions.remove/raw");

// Keeps the median of each benchmark's repetitions while the console shows the usual table.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> medians;
};

void printRatio(const std::map<std::string, double>& medians, const std::string& label, const std::string& numerator,
                const std::string& denominator, double target) {
    const auto top = medians.find(numerator);
    const auto bottom = medians.find(denominator);
    if (top == medians.end() || bottom == medians.end() || bottom->second <= 0) {
        return;
    }
    const double ratio = top->second / bottom->second;
    std::printf("%-44s %8.3f   (target <= %.2f: %s)\n", label.c_str(), ratio, target, ratio <= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    // Repetitions of all benchmarks run in a random interleaving, so the store and its raw twin see the
    // same states of the heap and the page cache; run in a fixed order, the ratios drift by 10 %.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    argc = count;
    argv = arguments.data();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios of medians:\n");
    for (const auto& [name, time] : reporter.medians) {
        const auto slash = name.rfind("/store");
        if (slash != std::string::npos && slash + 6 == name.size()) {
            const std::string operation = name.substr(0, slash);
            printRatio(reporter.medians, operation + " store/raw", name, operation + "/raw", 1.10);
        }
    }
    for (const std::string table : {"prescriptions"}) {
        printRatio(reporter.medians, table + ".query deep/first (store)", table + ".query.deep/store",
                   table + ".query.first/store", 1.2);
        printRatio(reporter.medians, table + ".query deep/first (raw)", table + ".query.deep/raw",
                   table + ".query.first/raw", 1.2);
        // The first page has a statement of its own; the second page runs the deep page's statement.
        printRatio(reporter.medians, table + ".query deep/second (store)", table + ".query.deep/store",
                   table + ".query.second/store", 1.2);
    }
    return 0;
}
