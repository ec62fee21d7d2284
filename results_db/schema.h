#pragma once

#include "results_db/database.h"

// The results schema, the same tables in both databases (docs/database.md): runs,
// boards, failures and minutes, which a dashboard reads; imported_runs and
// imported_files, the importer's own bookkeeping; schema_version, so that a later
// version can migrate.
namespace fifo::results_db {

inline constexpr const char* schemaName = "fifo-depth-results";
// Version 2 adds the entries' figures (entries, run_limits), the units' views (unit_tests,
// unit_yield) and their indexes; a version 1 database is brought to it by the first import
// or reading, its tables kept as they are.
inline constexpr int schemaVersion = 2;

// Creates the schema in a database that has no tables yet, or checks the one there.
// Throws SchemaError for a database with tables of another schema, or of a newer
// version of this one; it is then left as it was.
void prepareSchema(Database& db);

// Checks that the database holds this schema, for reading: throws SchemaError when it
// does not (also when it is empty); a version 1 database is brought to this version.
// Returns the version it held: 1 for one that this program had not written to yet, whose
// runs have no entries' figures.
int checkSchema(Database& db);

}  // namespace fifo::results_db
