/*
 * Keeps the main database as one process-wide instance, made lazily by shared() through open(),
 * which applies the five schema statements through openWithInitialSchema; resetForTesting empties
 * the holder so that the next shared() opens the file again.
 */
#include "storage/MainDb.h"

#include "storage/Paths.h"
#include "storage/InitialSchema.h"

namespace tavelmoor {

namespace {

// A function-local static, so it is built on its first call rather than during static
// initialization.
std::unique_ptr<MainDb>& holder() {
    static std::unique_ptr<MainDb> instance;
    return instance;
}

// Kept character for character in the file's schema: every name between double quotes.
constexpr const char* schema[] = {
    R"(CREATE TABLE "profiles" ("id" INTEGER PRIMARY KEY AUTOINCREMENT, "doctor" TEXT, "pdf-customizations" TEXT, "pdf-layout-id" TEXT, "pdf-watermarks-metadata" TEXT, "locale-code" TEXT))",
    R"(CREATE TABLE "default_drug_suggestions" ("value" TEXT PRIMARY KEY, "last_usage" INTEGER NOT NULL))",
    R"(CREATE INDEX "index_default_drug_suggestions_last_usage_value" ON "default_drug_suggestions"("last_usage", "value"))",
    R"(CREATE TABLE "custom_drug_suggestions" ("value" TEXT PRIMARY KEY, "last_usage" INTEGER NOT NULL))",
    R"(CREATE INDEX "index_custom_drug_suggestions_last_usage_value" ON "custom_drug_suggestions"("last_usage", "value"))",
};

} // namespace

MainDb& MainDb::shared() {
    auto& instance = holder();
    if (!instance) {
        // Assigned only after open returns: when open throws, instance stays empty and the next
        // call tries again.
        instance = open();
    }
    return *instance;
}

std::unique_ptr<MainDb> MainDb::open() {
    return std::make_unique<MainDb>(
        openWithInitialSchema(Paths::appSupport() + "db-main.sqlite", schema, [] { Paths::appSupport(); }));
}

void MainDb::resetForTesting() {
    holder().reset();
}

} // namespace tavelmoor
