#include "usercenter/user_root.h"

#include "core/session/request_context.h"
#include "core/view/render.h"
#include "platform/http/escape.h"

namespace vt::usercenter {

using namespace vt::core;

namespace {

constexpr std::string_view kUserHome = "/user/items";

std::string_view trimSlashes(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

}  // namespace

void HandleUserRoot(http::Request& req, http::Response& res) {
  if (req.method != "GET") return res.error(405, "method");
  if (trimSlashes(req.path) != "user") return renderNotFound(res, req);
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  if (context->user()) return res.redirect(req, kUserHome, 302);
  res.redirect(req, "/login?redirect=" + http::queryEscape(kUserHome), 302);
}

}  // namespace vt::usercenter
