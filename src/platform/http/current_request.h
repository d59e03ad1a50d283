#pragma once
// The request a worker thread is serving, for code far from the handler (locale lookup).
#include "platform/http/request.h"

namespace vt::http {

// The request bound to this thread, or nullptr outside request handling.
const Request* currentRequest();

// Binds a request to the current thread for the scope's lifetime; scopes nest.
class CurrentRequestScope {
 public:
  explicit CurrentRequestScope(const Request& req);
  ~CurrentRequestScope();
  CurrentRequestScope(const CurrentRequestScope&) = delete;
  CurrentRequestScope& operator=(const CurrentRequestScope&) = delete;

 private:
  const Request* previous_;
};

}  // namespace vt::http
