#include "storage/PrescriptionsDb.h"

#include "platform/Failure.h"
#include "storage/Paths.h"
#include "storage/InitialSchema.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace tavelmoor {

namespace {

std::map<ProfileId, std::unique_ptr<PrescriptionsDb>>& cache() {
    static std::map<ProfileId, std::unique_ptr<PrescriptionsDb>> databases;
    return databases;
}

// Kept character for character in the file's schema: every name between double quotes.
constexpr const char* schema[] = {
    R"(CREATE TABLE "prescriptions" ("id" INTEGER PRIMARY KEY AUTOINCREMENT, "date" INTEGER NOT NULL, "doctor_name" TEXT NOT NULL, "doctor_qualification" TEXT NOT NULL, "doctor_address" TEXT NOT NULL, "doctor_registration_no" TEXT NOT NULL, "doctor_mobile_no" TEXT NOT NULL, "doctor_hospital_name" TEXT NOT NULL, "doctor_other_details" TEXT NOT NULL, "patient_name" TEXT NOT NULL, "patient_dob" INTEGER, "patient_age" TEXT NOT NULL, "patient_gender" TEXT, "patient_address" TEXT NOT NULL, "patient_mobile_no" TEXT NOT NULL, "patient_height_value" REAL, "patient_height_unit" TEXT, "patient_weight_value" REAL, "patient_weight_unit" TEXT, "patient_diagnosis" TEXT NOT NULL, "chief_complaints" TEXT NOT NULL, "clinical_features" TEXT NOT NULL, "examination" TEXT NOT NULL, "investigations" TEXT NOT NULL, "advice" TEXT NOT NULL, "notes" TEXT NOT NULL, "anything_else" TEXT NOT NULL, "drugs" TEXT NOT NULL, "flags" INTEGER NOT NULL))",
    R"(CREATE INDEX "index_prescriptions_date_id_patient_name" ON "prescriptions"("date", "id", "patient_name"))",
};

} // namespace

PrescriptionsDb& PrescriptionsDb::forProfile(ProfileId profileId) {
    auto& databases = cache();
    auto found = databases.find(profileId);
    if (found == databases.end()) {
        found = databases.emplace(profileId, open(profileId)).first;
    }
    return *found->second;
}

std::unique_ptr<PrescriptionsDb> PrescriptionsDb::open(ProfileId profileId) {
    // A page may use any number of profiles: their files are closed while idle when too many are open.
    return std::make_unique<PrescriptionsDb>(
        openWithInitialSchema(dbPath(profileId), schema, [] { Paths::appSupport(); },
                              sqlite::DatabaseQueue::WhileIdle::mayClose));
}

std::string PrescriptionsDb::dbPath(ProfileId profileId) {
    return Paths::appSupport() + "db-prescriptions-" + std::to_string(profileId) + ".sqlite";
}

void PrescriptionsDb::deleteStore(ProfileId profileId) {
    auto& databases = cache();
    if (const auto found = databases.find(profileId); found != databases.end()) {
        found->second->dbQueue()->close();
        databases.erase(found);
    }

    const std::string path = dbPath(profileId);
    std::error_code fileError;
    const bool removed = std::filesystem::remove(path, fileError);
    if (fileError) {
        // The file stays, and so does a journal beside it, which SQLite may still need to restore it.
        throw Failure("Cannot delete " + path + ": " + fileError.message());
    }
    // The file is gone (or was never there): a journal left beside it by a crash would be replayed into
    // the next database of this name, so it goes too. Its absence is no failure.
    std::error_code journalError;
    std::filesystem::remove(path + "-journal", journalError);
    if (!removed) {
        throw Failure("There is no prescriptions database for the profile " + std::to_string(profileId) + ".");
    }
    if (journalError) {
        throw Failure("Cannot delete " + path + "-journal: " + journalError.message());
    }
}

void PrescriptionsDb::resetForTesting() {
    cache().clear();
}

} // namespace tavelmoor
