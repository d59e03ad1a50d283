#include <gtest/gtest.h>

#include "core/web/listen_addr.h"

namespace vt::core {
namespace {

TEST(ListenAddrTest, BlankHostAndNonPositivePortFallBack) {
  struct Case {
    std::string host;
    int64_t port;
    std::string want;
  } cases[] = {
      {"127.0.0.1", 8080, "127.0.0.1:8080"},
      {"", 8080, "0.0.0.0:8080"},
      {"   ", 8080, "0.0.0.0:8080"},
      {"\t\n", 9000, "0.0.0.0:9000"},
      {"localhost", 0, "localhost:8002"},
      {"localhost", -1, "localhost:8002"},
      {"", 0, "0.0.0.0:8002"},
      {" example.test ", 80, " example.test :80"},  // written as configured
      {"::1", 8002, "::1:8002"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listenAddr(c.host, c.port), c.want) << "[" << c.host << "] " << c.port;
  }
}

}  // namespace
}  // namespace vt::core
