#pragma once
// A database that takes no writes, answered as a server run read-only answers them (error 1290,
// which the site reads as DbCondition::ReadOnly), for one test's schema alone: the server's own
// read_only setting would stop every schema on it, and the tests' account may not set it. A
// trigger on each base table refuses every row inserted, changed or deleted; reads answer as
// before. The triggers go with the guard, so the schema's structure is as it was.
#include <memory>
#include <string>
#include <vector>

#include "platform/mysql/pool.h"

namespace vt::test {

class ReadOnlyDatabase {
 public:
  // Every base table of the schema the pool's connections use.
  explicit ReadOnlyDatabase(std::shared_ptr<mysql::Pool> pool);
  ~ReadOnlyDatabase();
  ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
  ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

  // Whether every table refuses writes (else the test has failed, naming the trigger not made).
  bool refusing() const { return refusing_; }

 private:
  std::shared_ptr<mysql::Pool> pool_;
  std::vector<std::string> triggers_;
  bool refusing_ = false;
};

}  // namespace vt::test
