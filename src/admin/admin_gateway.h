#pragma once
// The one entry of every back-office page: admits administrators only, dispatches the sub-path
// to a screen through a table of path shapes, and records every write request in the action log.
#include <string>
#include <string_view>
#include <vector>

#include "admin/admin_screen.h"
#include "platform/http/handler.h"

namespace vt {

// The segments after "/admin", outer slashes removed; none for the bare back-office root.
std::vector<std::string> adminPathSegments(std::string_view path);

enum class AdminMethodRule {
  Any,             // the screen decides
  GetElse405,      // GET only; other methods get 405 "method"
  GetPostElse405,  // GET or POST; others 405 "method"
  GetElseNotFound,
  PostElseNotFound,
};

// One row of the dispatch table. The pattern lists the segments in order: a literal, or "{id}"
// for a non-empty id segment passed to the screen. With restIgnored the path may go on after
// the pattern; otherwise it must end there. An empty pattern matches the root.
struct AdminRoute {
  std::vector<std::string> pattern;
  bool restIgnored = false;
  AdminMethodRule method = AdminMethodRule::Any;
  AdminDetailScreen screen;
};

// Adapters for screens that take no id, or no administrator.
AdminDetailScreen adminScreen(AdminScreen screen);
AdminDetailScreen adminHubScreen(std::function<void(http::Response&, const http::Request&)> screen);

// The row that serves the segments, or null; the first matching row wins.
const AdminRoute* matchAdminRoute(const std::vector<AdminRoute>& table, const std::vector<std::string>& segments,
                                  std::string* id);

// Guard, dispatch (404 when nothing matches, 405 where the row says so) and access record.
void serveAdmin(const std::vector<AdminRoute>& table, http::Request& req, http::Response& res);

}  // namespace vt
