/*
 * Carries one back-office request from the guard to the action log. serveAdmin admits the
 * administrator, splits the path into segments, finds the first table row that fits, checks its
 * method rule and calls its screen. An AccessRecord opened right after admission does its work as
 * serveAdmin returns, so it can still replace the answer the screen left in the response. The two
 * adapters give screens with shorter parameter lists the one signature the table stores.
 */
#include "admin/admin_gateway.h"

#include <exception>

#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "platform/base/log.h"
#include "services/admin/admin_action_log.h"
#include "services/admin/admin_guards.h"

namespace vt {

namespace {

bool isWriteMethod(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Written on every way out after admission, a screen's abnormal end included. A record that
// cannot be written turns the answer into a failure that says so: the change itself is made,
// but an administrator's change must never pass unrecorded and unnoticed.
class AccessRecord {
 public:
  AccessRecord(const http::Request& req, http::Response& res, const SessionUser& admin)
      : req_(req), res_(res), admin_(admin) {}
  ~AccessRecord() {
    if (!isWriteMethod(req_.method)) return;
    bool written = false;
    // An exception leaving a destructor would end the process, so a std::exception is logged here
    // and written stays false, just as for a failed result.
    try {
      written = writeAdminAccessLog(GetDB().get(), &admin_, &req_).has_value();
    } catch (const std::exception& e) {
      logLine(std::string("[admin_log] access record failed: ") + e.what());
    }
    if (written) return;
    // Built apart and moved over the whole response, so nothing the screen had set is mixed into
    // the failure.
    http::Response failed;
    if (adminIsAjax(req_)) {
      jsonMsg(failed, 500, false, T("admin_log_write_failed"));
    } else {
      failed.error(500, T("admin_log_write_failed"));
    }
    res_ = std::move(failed);
  }
  AccessRecord(const AccessRecord&) = delete;
  AccessRecord& operator=(const AccessRecord&) = delete;

 private:
  const http::Request& req_;
  http::Response& res_;
  const SessionUser& admin_;
};

bool methodAllowed(AdminMethodRule rule, std::string_view method) {
  switch (rule) {
    case AdminMethodRule::Any: return true;
    case AdminMethodRule::GetElse405:
    case AdminMethodRule::GetElseNotFound: return method == "GET";
    case AdminMethodRule::GetPostElse405: return method == "GET" || method == "POST";
    case AdminMethodRule::PostElseNotFound: return method == "POST";
  }
  return false;
}

// Under the other rules a refused method looks like a missing page; Any never gets here, since
// methodAllowed accepts every method for it.
bool answersWith405(AdminMethodRule rule) {
  return rule == AdminMethodRule::GetElse405 || rule == AdminMethodRule::GetPostElse405;
}

}  // namespace

std::vector<std::string> adminPathSegments(std::string_view path) {
  if (path.starts_with("/admin")) path.remove_prefix(6);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string> segments;
  // The root must give no segments: the loop below would add one empty segment, and an empty
  // pattern without restIgnored would no longer match.
  if (path.empty()) return segments;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    // "/admin/article/5/" yields "article" and "5"; a doubled inner slash leaves an empty segment,
    // which "{id}" refuses.
    segments.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

AdminDetailScreen adminScreen(AdminScreen screen) {
  return [screen = std::move(screen)](http::Response& res, const http::Request& req, const SessionUser& admin,
                                      std::string_view) { screen(res, req, admin); };
}

AdminDetailScreen adminHubScreen(std::function<void(http::Response&, const http::Request&)> screen) {
  return [screen = std::move(screen)](http::Response& res, const http::Request& req, const SessionUser&,
                                      std::string_view) { screen(res, req); };
}

const AdminRoute* matchAdminRoute(const std::vector<AdminRoute>& table, const std::vector<std::string>& segments,
                                  std::string* id) {
  for (const AdminRoute& route : table) {
    const auto& pattern = route.pattern;
    if (segments.size() < pattern.size()) continue;
    if (!route.restIgnored && segments.size() != pattern.size()) continue;
    std::string found;
    bool matched = true;
    for (std::size_t i = 0; i < pattern.size() && matched; ++i) {
      if (pattern[i] == "{id}") {
        matched = !segments[i].empty();
        found = segments[i];
      } else {
        matched = pattern[i] == segments[i];
      }
    }
    if (!matched) continue;
    // Written only on a match, so a row that fails halfway leaves the caller's id alone; a pattern
    // without "{id}" sets it empty.
    if (id) *id = std::move(found);
    return &route;
  }
  return nullptr;
}

void serveAdmin(const std::vector<AdminRoute>& table, http::Request& req, http::Response& res) {
  auto admin = requireAdmin(res, req);
  if (!admin) return;
  // Declared after admin, which it refers to, so it is destroyed first; opened before matching, so
  // writes that end in 404 or 405 are recorded too.
  AccessRecord record(req, res, *admin);

  std::string id;
  const AdminRoute* route = matchAdminRoute(table, adminPathSegments(req.path), &id);
  if (!route) {
    renderNotFound(res, req);
    return;
  }
  if (!methodAllowed(route->method, req.method)) {
    if (answersWith405(route->method)) {
      res.error(405, "method");
    } else {
      renderNotFound(res, req);
    }
    return;
  }
  route->screen(res, req, *admin, id);
}

}  // namespace vt
