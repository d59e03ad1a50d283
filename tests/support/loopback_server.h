#pragma once
// A small started server on 127.0.0.1 and a free port, for the fake outside services of the tests.
#include <memory>
#include <stdexcept>

#include "platform/http/server.h"

namespace vt::test {

inline std::unique_ptr<http::Server> startLoopbackServer(http::Handler handler) {
  http::ServerOptions options;
  options.ioThreads = 1;
  options.workerThreads = 4;
  auto server = std::make_unique<http::Server>(std::move(handler), options);
  if (auto st = server->listen("127.0.0.1:0"); !st) throw std::runtime_error(st.error().message);
  server->start();
  return server;
}

}  // namespace vt::test
