#pragma once
// The test process's own database `appdb_test_p<pid>_<binary>` holding install/database.sql. Importing
// the script takes seconds, resetting its rows a few milliseconds, so the script is imported once
// per binary and every later use only brings the rows back to the state right after the import.
#include "db/database_config.h"
#include "platform/base/error.h"

namespace vt::test {

// The database as if freshly imported: on first use the script is imported; later, tables that
// hold rows are emptied (truncated where their auto-increment counter moved on, so new ids
// start where they did) and the script's own rows are inserted again. When the tables,
// columns, indexes, triggers or routines differ from the imported ones (a test renamed a table
// and failed before renaming it back), the script is imported again from scratch.
Result<db::DatabaseConfig> installedSchema();

}  // namespace vt::test
