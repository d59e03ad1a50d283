#include "helpdesk/desk_failure.h"

#include "core/view/error_reply.h"

namespace vt::helpdesk {

void respondDeskError(const http::Request& req, http::Response& res, const Error& err) {
  // The reply's form follows what was written: these screens' scripts read JSON.
  res.setHeader("Content-Type", "application/json; charset=utf-8");
  core::respondError(req, res, err);
}

}  // namespace vt::helpdesk
