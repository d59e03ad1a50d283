#pragma once
// The one reading of SQL script files (install/database.sql, migrations) into statements, used
// by the install wizard, the migrations runner, the schema check and the tests.
#include <string>
#include <string_view>
#include <vector>

namespace vt::db {

// Statements of a script in script order: comments ("--" to the line end, "/* */") dropped, no
// closing semicolon, trimmed; line breaks and runs of spaces outside quoted literals collapsed
// to one space. Bytes inside a literal reach the statement unchanged, and a backslash escapes the
// byte after it ('' and "" need no rule: they close and reopen the literal). A "#" starts no
// comment.
std::vector<std::string> splitSQLStatements(std::string_view script);

// The migration files' older, simpler rule, kept because files are written against it: lines
// whose trimmed form starts with "--" are dropped, the rest is cut at every ";" without regard to
// quotes or other comments, and the trimmed non-blank pieces are returned in order.
std::vector<std::string> splitMigrationStatements(std::string_view text);

}  // namespace vt::db
