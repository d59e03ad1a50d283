#pragma once
// A second process of the site on the same database, as far as kept values go: a handle of its
// own with its own change log. What it writes reaches the site's handle once deliver() has run
// both change feeds, as the two processes' feed threads would within a round each.
#include <memory>

#include "db/changes/change_feed.h"
#include "db/database.h"

namespace vt::test {

class OtherProcess {
 public:
  OtherProcess(std::shared_ptr<db::Database> site, const db::DatabaseConfig& config);
  OtherProcess(OtherProcess&&) = default;
  ~OtherProcess();

  db::Database& db() { return *other_; }
  // The other process publishes what it wrote; the site reads it.
  void deliver();

 private:
  std::shared_ptr<db::Database> site_, other_;
  std::unique_ptr<db::ChangeFeed> siteFeed_, otherFeed_;
};

}  // namespace vt::test
