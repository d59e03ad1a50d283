#pragma once
// The tables a statement writes, read from its text: the target of INSERT and REPLACE, the
// tables of UPDATE before SET and of DELETE before WHERE, and those of TRUNCATE, DROP, ALTER
// and RENAME. Quoted text and comments are skipped; names are lower-cased, backticks and a
// schema qualifier dropped.
#include <string>
#include <string_view>
#include <vector>

namespace vt::db {

struct WrittenTables {
  enum class Kind {
    None,     // reads, CREATE, transaction and session statements: no data changes
    Tables,   // the tables listed
    Unknown,  // a statement whose writes cannot be told (CALL, LOAD DATA, ...)
  };
  Kind kind = Kind::None;
  bool insert = false;  // INSERT or REPLACE
  bool schema = false;  // TRUNCATE, DROP, ALTER or RENAME: changes rows though it reports none
  std::vector<std::string> tables;
};

WrittenTables writtenTables(std::string_view sql);

}  // namespace vt::db
