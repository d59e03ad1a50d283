#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/view/database_outage.h"
#include "platform/mysql/link_watch.h"

namespace vt::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A request's database waits end a fixed time after its arrival, not after a worker took it: one
// that waited for a worker past the bound starts no database work. The install wizard's requests
// (the schema import) are not bounded, and nothing of the bound stays with the thread after.
TEST(DatabaseWaitBoundTest, ARequestsBoundCountsFromItsArrival) {
  struct Case {
    const char* name;
    std::string path;
    std::optional<Clock::duration> arrivedAgo;  // none: a request built by hand, without an arrival
    bool bounded;
    bool over;
  } cases[] = {
      {"arrived just now", "/source", 0s, true, false},
      {"waited for a worker past the bound", "/source", kRequestDatabaseWait + 1s, true, true},
      {"built by hand", "/source", std::nullopt, true, false},
      {"the install wizard", "/install/step3", kRequestDatabaseWait + 1s, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::Request req;
    req.path = c.path;
    if (c.arrivedAgo) req.receivedAt = Clock::now() - *c.arrivedAgo;
    bool bounded = false, over = false;
    http::Handler handler = databaseWaitBoundMiddleware([&](http::Request&, http::Response&) {
      bounded = mysql::databaseWaitDeadline().has_value();
      over = mysql::databaseWaitOver();
    });
    http::Response res;
    handler(req, res);
    EXPECT_EQ(bounded, c.bounded);
    EXPECT_EQ(over, c.over);
    EXPECT_FALSE(mysql::databaseWaitDeadline()) << "the bound outlived its request";
  }
}

}  // namespace
}  // namespace vt::core
