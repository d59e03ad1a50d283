#pragma once
// One SELECT of a UNION ALL that reads what a viewer marked as rows (mark, target): a page asks for
// all of its viewer's marks (votes, favourite, follow) in one statement.
#include <string>

#include "db/sql_runner.h"

namespace vt::stores {

struct MarkRows {
  std::string sql;  // SELECT <mark> AS mark, <target> AS target FROM ... WHERE ...
  db::SqlArgs args;
};

}  // namespace vt::stores
