#pragma once
// The request context the middleware would attach, for tests that call handlers directly: the
// given database (null: none), locale and configuration, and the request's own login cookies.
#include <memory>
#include <string>

#include "core/session/request_context.h"

namespace vt::test {

inline void attachContext(http::Request& req, std::shared_ptr<Database> db, std::string locale = "en",
                          std::shared_ptr<const Config> config = nullptr) {
  attachRequestContext(req, std::make_shared<const RequestContext>(std::move(db), std::move(config),
                                                                   std::move(locale), sessionCookies(req)));
}

}  // namespace vt::test
