// Prints a schema script the way the install wizard's importer runs it, for tests/schema's import
// check:
//   sql_split SCRIPT           the statements in run order as mariadb client input, each ended
//                              by a "$$" delimiter line
//   sql_split --tables SCRIPT  the table names of the CREATE TABLE statements as the importer
//                              reads them
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_script.h"
#include "platform/base/whole_file.h"
#include "setup/schema_import.h"

using namespace vt::setup;

namespace {

constexpr std::string_view kDelimiter = "$$";

int usage() {
  std::cerr << "usage: sql_split [--tables] SCRIPT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool tables = argc == 3 && std::string_view(argv[1]) == "--tables";
  if (argc != 2 && !tables) return usage();
  const std::string path = argv[argc - 1];
  auto script = vt::readWholeFile(path);
  if (!script) {
    std::cerr << "cannot read " << path << ": " << script.error().message << "\n";
    return 1;
  }
  std::vector<std::string> statements = importOrder(vt::db::splitSQLStatements(*script));
  if (tables) {
    for (const std::string& statement : statements) {
      if (classifyStatement(statement) == StatementKind::CreateTable) {
        std::cout << extractTableNameFromCreateTable(statement) << "\n";
      }
    }
    return 0;
  }
  if (statements.empty()) {
    std::cerr << "no statements found\n";
    return 1;
  }
  // The client must receive each statement whole, exactly as split.
  std::cout << "DELIMITER " << kDelimiter << "\n";
  for (const std::string& statement : statements) {
    if (statement.find(kDelimiter) != std::string::npos) {
      std::cerr << "statement contains the delimiter " << kDelimiter << ": " << statement.substr(0, 100) << "\n";
      return 1;
    }
    std::cout << statement << "\n" << kDelimiter << "\n";
  }
  return 0;
}
