#pragma once
// A plain HTTP/1.1 client for tests that talk to a server over real connections: one request per
// connection, the reply read until the server closes it or the wait is over.
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/eventually.h"

namespace vt::test {

struct ProbeReply {
  int status = 0;                              // 0: no reply within the wait (or no connection)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::chrono::milliseconds took{0};
};

struct ProbeRequest {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

ProbeReply httpProbe(int port, const ProbeRequest& request, std::chrono::milliseconds wait = kWaitLimit);

}  // namespace vt::test
