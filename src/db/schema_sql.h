#pragma once
// Small helpers of the schema code: running a migration file's text and reading counts.
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace vt::db {

// Runs a migration file's statements (splitMigrationStatements) in order on a connection of its
// own to the handle's database, as long as each takes, stopping at the first failure.
Status execSchemaSQL(Database& db, std::string_view text);

// Integer reading of a row value: integers as they are, floating point truncated, text as a
// leading decimal integer after any blanks, other values printed and read the same way; 0 when
// nothing can be read.
int64_t schemaCount(const Value& v);

// Number of tables of that name in the connection's current schema.
[[nodiscard]] Result<int64_t> countTablesNamed(SqlRunner& db, std::string_view table);
// Number of columns of that name in the table of the connection's current schema.
[[nodiscard]] Result<int64_t> countColumnsNamed(SqlRunner& db, std::string_view table, std::string_view column);
// Number of tables of that name in the named schema.
[[nodiscard]] Result<int64_t> countTablesNamedIn(SqlRunner& db, std::string_view schema, std::string_view table);
// The names of the named schema's tables.
[[nodiscard]] Result<std::vector<std::string>> listTablesOfSchema(SqlRunner& db, std::string_view schema);

}  // namespace vt::db
