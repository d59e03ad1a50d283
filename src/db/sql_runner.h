#pragma once
// The query interface shared by the pooled database and by a transaction, so that a store
// function can run on either. Arguments are always sent as statement parameters. Every result
// must be looked at: a failed write is passed on or logged, never dropped.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/mysql/connection.h"

namespace vt::db {

using SqlArgs = mysql::Args;

class SqlRunner {
 public:
  virtual ~SqlRunner() = default;

  // All rows as maps column -> value, in result order.
  [[nodiscard]] Result<std::vector<Row>> GetAllPrepared(std::string_view sql, const SqlArgs& args = {});
  // The first row, or none. " LIMIT 1" is appended unless the text already holds the word
  // LIMIT anywhere (in any case, even in a subquery or a quoted string).
  [[nodiscard]] Result<std::optional<Row>> GetRowPrepared(std::string_view sql, const SqlArgs& args = {});
  // The only column of the first row; null when there is no row. The statement runs as given.
  [[nodiscard]] Result<Value> GetOnePrepared(std::string_view sql, const SqlArgs& args = {});
  // The id generated for the inserted row.
  [[nodiscard]] Result<int64_t> InsertPrepared(std::string_view sql, const SqlArgs& args = {});
  // The number of rows changed (not merely matched).
  [[nodiscard]] Result<int64_t> UpdatePrepared(std::string_view sql, const SqlArgs& args = {});
  [[nodiscard]] Result<int64_t> DeletePrepared(std::string_view sql, const SqlArgs& args = {});

 protected:
  virtual Result<mysql::ResultSet> runQuery(std::string_view sql, const SqlArgs& args) = 0;
  virtual Result<mysql::ExecResult> runExec(std::string_view sql, const SqlArgs& args) = 0;
};

// The SQL that GetRowPrepared runs.
std::string withLimitOne(std::string_view sql);

}  // namespace vt::db
