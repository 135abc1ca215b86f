// The prescriptions store against real files: paging by key, reading one row, the column checks of
// add and edit, and what each value becomes.

#include "TestEnvironment.h"

#include "platform/Failure.h"

#include <functional>

namespace tavelmoor::testing {
namespace {

using Dictionary = NamedValues;
using sqlite::Database;

// Every NOT NULL column, so an add succeeds; the nullable ones left out.
ColumnValues prescription(std::int64_t date, const std::string& patient) {
    // Four NOT NULL columns plus the 18 text columns below make 22. Together with the six nullable
    // columns checked in the get test, that gives the 28 columns of a row.
    ColumnValues values{{"date", date}, {"patient_name", patient}, {"patient_age", "40"}, {"flags", 0}};
    for (const char* column : {"doctor_name", "doctor_qualification", "doctor_address", "doctor_registration_no",
                               "doctor_mobile_no", "doctor_hospital_name", "doctor_other_details", "patient_address",
                               "patient_mobile_no", "patient_diagnosis", "chief_complaints", "clinical_features",
                               "examination", "investigations", "advice", "notes", "anything_else", "drugs"}) {
        // Each text column holds its own name plus " text", e.g. "drugs text", which the get test
        // reads back.
        values.emplace(column, std::string(column) + " text");
    }
    return values;
}

// Turns a page into its (date, id) keys in page order, so the tests compare only the paging key.
std::vector<std::pair<std::int64_t, std::int64_t>> keys(const std::vector<RowDictionary>& rows) {
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    for (const auto& row : rows) {
        found.emplace_back(row.at("date").asInt(), row.at("id").asInt());
    }
    return found;
}

using Keys = std::vector<std::pair<std::int64_t, std::int64_t>>;

class PrescriptionsStoreTest : public TestEnvironment {
protected:
    // Each call gives the same profile 1 store; the first test checks that one store is kept per
    // profile.
    PrescriptionsStore& store() { return PrescriptionsStore::forProfile(1); }

    std::int64_t rowCount() {
        return PrescriptionsDb::forProfile(1).dbQueue()->read(
            [](Database& db) {
                // count(*) always yields one row, so the optional from fetchOne always holds a
                // value. The count is read straight from the table, not through the store, so it
                // shows what was really written.
                return db.fetchOne("SELECT count(*) AS n FROM prescriptions", {},
                                   [](const sqlite::Row& row) { return row.int64("n"); })
                    .value();
            });
    }

    // Rows (date, id) = (5, 1), (5, 2), (3, 3).
    void addThree() {
        // Two rows share date 5, so between them the id decides the paging order.
        store().add(prescription(5, "first"));
        store().add(prescription(5, "second"));
        store().add(prescription(3, "third"));
    }
};

TEST_F(PrescriptionsStoreTest, OneStorePerProfileOverItsDatabasesQueue) {
    PrescriptionsStore& one = PrescriptionsStore::forProfile(1);
    // forProfile returns the same object for the same profile and a different one for another
    // profile.
    EXPECT_EQ(&PrescriptionsStore::forProfile(1), &one);
    EXPECT_NE(&PrescriptionsStore::forProfile(2), &one);
    one.add(prescription(1, "kept"));
    // Deleting the profile's store forgets the store with its database: the next use starts afresh.
    PrescriptionsStore::deleteStore(1);
    // After deleteStore, the row added before is gone, and the store is usable again without
    // further setup.
    EXPECT_EQ(PrescriptionsStore::forProfile(1).query(std::nullopt, 10).size(), 0u);
}

TEST_F(PrescriptionsStoreTest, AnEmptyTableGivesEmptyPages) {
    EXPECT_TRUE(store().query(std::nullopt, 20).empty());
    // An offset on an empty table gives an empty page, not a failure.
    EXPECT_TRUE(store().query(Dictionary{{"date", 5}, {"id", 1}}, 20).empty());
}

TEST_F(PrescriptionsStoreTest, PagesFollowTheKeyNewestFirst) {
    addThree();
    const auto first = store().query(std::nullopt, 2);
    // Rows are ordered newest first by date, then by id, both descending: (5, 2) before (5, 1),
    // with (3, 3) left for the next page.
    EXPECT_EQ(keys(first), (Keys{{5, 2}, {5, 1}}));
    // A page row carries only date, id and patient_name.
    EXPECT_EQ(first[0], (RowDictionary{{"date", 5}, {"id", 2}, {"patient_name", "second"}}));

    // The last row sent back whole: its "patient_name" is ignored.
    const auto second = store().query(first.back(), 2);
    EXPECT_EQ(keys(second), (Keys{{3, 3}}));
    // Paging past the last row gives an empty page.
    EXPECT_TRUE(store().query(second.back(), 2).empty());
}

TEST_F(PrescriptionsStoreTest, AnOffsetWhoseRowIsGoneStillFindsTheRowsAfterIt) {
    addThree();
    store().remove(2);
    // The offset is compared as a key, not looked up as a row, so removing (5, 2) still leaves (5,
    // 1) and (3, 3) after it.
    EXPECT_EQ(keys(store().query(Dictionary{{"date", 5}, {"id", 2}}, 10)), (Keys{{5, 1}, {3, 3}}));
}

TEST_F(PrescriptionsStoreTest, LimitZeroGivesNothingANegativeLimitEverything) {
    addThree();
    // A limit of 0 returns no rows.
    EXPECT_TRUE(store().query(std::nullopt, 0).empty());
    // A negative limit removes the cap, both from the start and after an offset.
    EXPECT_EQ(keys(store().query(std::nullopt, -1)), (Keys{{5, 2}, {5, 1}, {3, 3}}));
    EXPECT_EQ(keys(store().query(Dictionary{{"date", 5}, {"id", 2}}, -1)), (Keys{{5, 1}, {3, 3}}));
}

TEST_F(PrescriptionsStoreTest, AnOffsetWithoutAWholeDateAndIdFailsBeforeAnyStatement) {
    // Offsets missing date or id, or holding null, a fraction, a text or a Boolean, each throw a
    // Failure.
    for (const Dictionary& offset : {Dictionary{}, Dictionary{{"date", 5}}, Dictionary{{"id", 1}},
                                     Dictionary{{"date", StoreValue()}, {"id", 1}}, Dictionary{{"date", 5}, {"id", 1.5}},
                                     Dictionary{{"date", "5"}, {"id", 1}}, Dictionary{{"date", 5}, {"id", true}}}) {
        EXPECT_THROW(store().query(offset, 10), Failure);
    }
    // 5.0 is a whole number, so it is accepted as the date.
    EXPECT_NO_THROW(store().query(Dictionary{{"date", 5.0}, {"id", 1}}, 10)); // a whole number written as a double
}

TEST_F(PrescriptionsStoreTest, GetGivesTheTwentyEightColumnsAndNullForEachNullOne) {
    // The prescription leaves out the six nullable columns.
    const std::int64_t id = store().add(prescription(9, "Asha"));
    const RowDictionary row = store().get(id);
    // A row holds 28 columns, and the id is not among them.
    EXPECT_EQ(row.size(), 28u);
    EXPECT_FALSE(row.contains("id"));
    for (const char* nullable : {"patient_dob", "patient_gender", "patient_height_value", "patient_height_unit",
                                 "patient_weight_value", "patient_weight_unit"}) {
        EXPECT_EQ(row.at(nullable), StoreValue::null()) << nullable;
    }
    EXPECT_EQ(row.at("date"), StoreValue(9));
    EXPECT_EQ(row.at("patient_name"), StoreValue("Asha"));
    EXPECT_EQ(row.at("drugs"), StoreValue("drugs text"));
    // A get of an id that no row has throws instead of returning an empty row.
    EXPECT_THROW(store().get(id + 1), Failure);
}

TEST_F(PrescriptionsStoreTest, HeightsAndWeightsComeBackInSinglePrecision) {
    ColumnValues values = prescription(1, "p");
    // 70.3 is not exact in single precision, so it reads back as 70.30000305175781; 175.5 is
    // exact, so it reads back unchanged.
    values["patient_height_value"] = 70.3;
    values["patient_weight_value"] = 175.5;
    // A date of birth before zero, -86400000, is kept exactly as given.
    values["patient_dob"] = std::int64_t{-86400000};
    values["patient_gender"] = "F";
    const RowDictionary row = store().get(store().add(values));
    EXPECT_EQ(row.at("patient_height_value"), StoreValue(70.30000305175781));
    EXPECT_EQ(row.at("patient_weight_value"), StoreValue(175.5));
    EXPECT_EQ(row.at("patient_dob"), StoreValue(std::int64_t{-86400000}));
    EXPECT_EQ(row.at("patient_gender"), StoreValue("F"));
}

TEST_F(PrescriptionsStoreTest, ANotNullColumnLeftOutOrNullFailsAndAddsNothing) {
    ColumnValues withoutDrugs = prescription(1, "p");
    withoutDrugs.erase("drugs");
    // Both a missing NOT NULL column and a null one throw.
    EXPECT_THROW(store().add(withoutDrugs), Failure);
    ColumnValues nullDrugs = prescription(1, "p");
    nullDrugs["drugs"] = StoreValue::null();
    EXPECT_THROW(store().add(nullDrugs), Failure);
    // Neither refused add left a row behind.
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(PrescriptionsStoreTest, OnlyTheTablesOwnColumnsAreWritten) {
    const std::int64_t id = store().add(prescription(1, "kept"));
    // Each key or value is refused: the id, a name in the wrong case, an unknown column, a key
    // holding quotes that would change the SQL if spliced into it, and array and dictionary
    // values.
    const struct {
        const char* key;
        StoreValue value;
    } refused[] = {
        {"id", 99},
        {"Patient_name", "x"},
        {"no_such_column", "x"},
        {"patient_name\" = 'x', \"notes", "x"},
        {"patient_name", StoreValue::Compound::array},
        {"patient_name", StoreValue::Compound::dictionary},
    };
    for (const auto& r : refused) {
        ColumnValues add = prescription(2, "new");
        // The refused entry is added to an otherwise complete prescription, so that entry is the
        // only reason the add fails.
        add[r.key] = r.value;
        EXPECT_THROW(store().add(add), Failure) << r.key;
        // The same entry must be refused by an edit as well as by an add.
        EXPECT_THROW(store().edit(id, ColumnValues{{r.key, r.value}}), Failure) << r.key;
        // A good column beside the bad one is not written either.
        EXPECT_THROW(store().edit(id, ColumnValues{{"notes", "changed"}, {r.key, r.value}}), Failure) << r.key;
    }
    // An add or edit with no columns at all also throws.
    EXPECT_THROW(store().add(ColumnValues{}), Failure);
    EXPECT_THROW(store().edit(id, ColumnValues{}), Failure);
    // After all the refused writes, the one kept row is still the only row, with its notes and
    // name unchanged.
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(store().get(id).at("notes"), StoreValue("notes text"));
    EXPECT_EQ(store().get(id).at("patient_name"), StoreValue("kept"));
}

TEST_F(PrescriptionsStoreTest, EditChangesOnlyTheGivenColumns) {
    const std::int64_t id = store().add(prescription(1, "before"));
    const RowDictionary before = store().get(id);
    // Only the named column changes: the rest of the row must match the copy taken before the
    // edit.
    store().edit(id, ColumnValues{{"patient_name", "after"}});
    RowDictionary expected = before;
    expected["patient_name"] = "after";
    EXPECT_EQ(store().get(id), expected);

    // A null for the NOT NULL notes throws and leaves the row exactly as it was.
    EXPECT_THROW(store().edit(id, ColumnValues{{"notes", StoreValue::null()}}), Failure);
    EXPECT_EQ(store().get(id), expected);

    // An id that no row has: nothing changes, and no failure.
    EXPECT_NO_THROW(store().edit(id + 10, ColumnValues{{"patient_name", "ghost"}}));
    EXPECT_NO_THROW(store().remove(id + 10));
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(PrescriptionsStoreTest, ValuesAreStoredByKind) {
    ColumnValues values = prescription(1, "p");
    // Booleans are stored as integers: true reads back as 1 here, and false as 0 after the later
    // edit.
    values["flags"] = true;
    values["date"] = 1700000000000.0;          // a whole double in an INTEGER column is stored as an integer
    values["patient_dob"] = 9007199254740993.0; // the double nearest, 2^53 + 2, kept exactly
    values["patient_age"] = 41;                 // a number in a TEXT column is stored as its text
    values["patient_gender"] = 2.5;
    values["patient_height_value"] = 175;       // a whole number in a REAL column reads back as a number
    const std::int64_t id = store().add(values);
    RowDictionary row = store().get(id);
    EXPECT_EQ(row.at("flags"), StoreValue(1));
    EXPECT_EQ(row.at("date"), StoreValue(std::int64_t{1700000000000}));
    // The double given reads back as the integer 9007199254740992.
    EXPECT_EQ(row.at("patient_dob"), StoreValue(std::int64_t{9007199254740992}));
    EXPECT_EQ(row.at("patient_age"), StoreValue("41"));
    // The number 2.5, written to a text column, reads back as the text "2.5".
    EXPECT_EQ(row.at("patient_gender"), StoreValue("2.5"));
    // 175 reads back as the double 175.0.
    EXPECT_EQ(row.at("patient_height_value"), StoreValue(175.0));
    store().edit(id, ColumnValues{{"flags", false}});
    EXPECT_EQ(store().get(id).at("flags"), StoreValue(0));
}

// Returns the Failure's message, or "no failure" when nothing throws, so a mismatch shows in the
// expectation's output.
std::string failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "no failure";
}

// A value that its column could not give back in the kind that the store reads would make the row, and
// every page that holds it, unreadable for good: it is refused before anything is written.
TEST_F(PrescriptionsStoreTest, AValueItsColumnCouldNotGiveBackIsRefusedAndTheListStaysReadable) {
    const std::int64_t id = store().add(prescription(5, "kept"));
    const RowDictionary before = store().get(id);
    const std::string wholeNumber = ": it takes a whole number within the 64-bit range.";
    const std::string number = ": it takes a number within the single-precision range.";
    // Integer columns refuse fractions, texts (even a numeric one such as "5") and Booleans.
    // 9223372036854775808.0 is 2^63, one past the 64-bit maximum, and -1e19 is below the 64-bit
    // minimum. Only flags also takes a Boolean. Real columns refuse texts, Booleans and 1e39,
    // which is above the single-precision maximum. Text columns refuse Booleans and compound
    // values.
    const struct {
        const char* column;
        StoreValue value;
        std::string error;
    } refused[] = {
        {"date", 1.5, "The column date cannot store a number with a fraction" + wholeNumber},
        {"date", "tomorrow", "The column date cannot store a text" + wholeNumber},
        {"date", "5", "The column date cannot store a text" + wholeNumber},
        {"date", true, "The column date cannot store a Boolean" + wholeNumber},
        {"date", 9223372036854775808.0, "The column date cannot store a number out of range" + wholeNumber},
        {"patient_dob", 3.25, "The column patient_dob cannot store a number with a fraction" + wholeNumber},
        {"patient_dob", -1e19, "The column patient_dob cannot store a number out of range" + wholeNumber},
        {"flags", "abc",
         "The column flags cannot store a text: it takes a whole number within the 64-bit range or a Boolean."},
        {"flags", 0.5,
         "The column flags cannot store a number with a fraction: it takes a whole number within the 64-bit range "
         "or a Boolean."},
        {"patient_height_value", "tall", "The column patient_height_value cannot store a text" + number},
        {"patient_weight_value", false, "The column patient_weight_value cannot store a Boolean" + number},
        {"patient_weight_value", 1e39, "The column patient_weight_value cannot store a number out of range" + number},
        {"patient_name", true, "The column patient_name cannot store a Boolean: it takes a text or a number."},
        {"notes", StoreValue::Compound::array, "The column notes cannot store an array: it takes a text or a number."},
        {"patient_gender", StoreValue::Compound::dictionary, "The column patient_gender cannot store a dictionary: it takes a text or a number."},
    };
    for (const auto& r : refused) {
        ColumnValues add = prescription(7, "new");
        add[r.column] = r.value;
        // Each value gets the same exact message whether it comes through an add, an edit on its
        // own or an edit beside a good column.
        EXPECT_EQ(failureOf([&] { store().add(add); }), r.error);
        EXPECT_EQ(failureOf([&] { store().edit(id, ColumnValues{{r.column, r.value}}); }), r.error);
        EXPECT_EQ(failureOf([&] { store().edit(id, ColumnValues{{"advice", "changed"}, {r.column, r.value}}); }), r.error);
    }
    // The only row is still the kept one, so no refused add wrote a row.
    EXPECT_EQ(keys(store().query(std::nullopt, 10)), (Keys{{5, id}}));
    // The kept row is unchanged, so no refused edit wrote even its good "advice" column.
    EXPECT_EQ(store().get(id), before);
}

// A file written before these checks may hold such a value: reading it still fails rather than give a
// wrong one.
TEST_F(PrescriptionsStoreTest, AStoredValueThatCannotBeReadInItsKindFailsTheRead) {
    const std::int64_t id = store().add(prescription(5, "p"));
    PrescriptionsDb::forProfile(1).dbQueue()->write(
        [&](Database& db) { db.execute("UPDATE prescriptions SET date = 1.5 WHERE id = ?", {id}); });
    EXPECT_THROW(store().get(id), Failure);
    // A single unreadable row fails the whole page, not only a get of that row.
    EXPECT_THROW(store().query(std::nullopt, 10), Failure);
}

} // namespace
} // namespace tavelmoor::testing
