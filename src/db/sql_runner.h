#pragma once
// The query interface shared by the pooled database and by a transaction, so that a store
// function can run on either. Arguments are always sent as statement parameters. Every result
// must be looked at: a failed write is passed on or logged, never dropped. What each write changes
// is recorded by the runner itself (see db/changes/change_log.h): its statement's tables, narrowed
// by the store's WriteNote where the store knows the item.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/changes/change_set.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/mysql/connection.h"

namespace vt::db {

using SqlArgs = mysql::Args;

class ChangeLog;
class KeptValues;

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
  // Each row's values in the order of the selected columns, handed over as they are read and
  // never held together: for results too large to hold as maps.
  [[nodiscard]] Status EachRowPrepared(std::string_view sql, const SqlArgs& args,
                                       const std::function<void(std::vector<Value>& cells)>& onRow);
  // The id generated for the inserted row.
  [[nodiscard]] Result<int64_t> InsertPrepared(std::string_view sql, const SqlArgs& args = {},
                                               const WriteNote& note = {});
  // The number of rows changed (not merely matched).
  [[nodiscard]] Result<int64_t> UpdatePrepared(std::string_view sql, const SqlArgs& args = {},
                                               const WriteNote& note = {});
  [[nodiscard]] Result<int64_t> DeletePrepared(std::string_view sql, const SqlArgs& args = {},
                                               const WriteNote& note = {});

  // The values kept from this database between requests; null where reads must not be served
  // from them (an open transaction, a connection of its own).
  virtual KeptValues* kept() { return nullptr; }

 protected:
  // Hands each row of the result to onRow as it is read; the column names.
  virtual Result<std::vector<std::string>> runQuery(std::string_view sql, const SqlArgs& args,
                                                    const mysql::RowSink& onRow) = 0;
  virtual Result<mysql::ExecResult> runExec(std::string_view sql, const SqlArgs& args) = 0;
  // What a write that succeeded changed: recorded at once where it is committed at once, kept
  // for the commit by a transaction. Runners of no site database record nothing.
  virtual void recordChanges(const ChangeSet& changes) { (void)changes; }

 private:
  Result<mysql::ExecResult> write(std::string_view sql, const SqlArgs& args, const WriteNote& note);
  Result<mysql::ResultSet> read(std::string_view sql, const SqlArgs& args);
  Result<std::vector<std::string>> readEach(std::string_view sql, const SqlArgs& args, const mysql::RowSink& onRow);
};

// The SQL that GetRowPrepared runs.
std::string withLimitOne(std::string_view sql);

}  // namespace vt::db
