/*
 * Sends the bare user centre address on to the item list and answers other paths with the
 * not-found page.
 */
#include "usercenter/user_root.h"

#include "core/view/render.h"

namespace vt::usercenter {

using namespace vt::core;

namespace {

constexpr std::string_view kUserHome = "/user/items";

// "/user/" becomes "user" and "/" becomes empty, which ends both loops.
std::string_view trimSlashes(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

}  // namespace

void HandleUserRoot(http::Request& req, http::Response& res, const MemberContext&) {
  if (trimSlashes(req.path) != "user") return renderNotFound(req, res);
  res.redirect(req, kUserHome, 302);
}

}  // namespace vt::usercenter
