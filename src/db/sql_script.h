#pragma once
// The one reading of SQL script files (install/database.sql, migrations) into statements, used
// by the install wizard, the migrations runner and the tests.
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Statements of a script in script order: comments ("--" to the line end, "/* */") dropped, no
// closing semicolon, trimmed; line breaks and runs of spaces outside quoted literals collapsed
// to one space. Bytes inside a literal reach the statement unchanged, and a backslash escapes the
// byte after it ('' and "" need no rule: they close and reopen the literal). A "#" starts no
// comment.
std::vector<std::string> splitSQLStatements(std::string_view script);

}  // namespace vt
