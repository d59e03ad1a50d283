#include "admin/admin_route_group.h"

#include <exception>

#include "core/i18n/translate.h"
#include "core/route/route_handler.h"
#include "core/view/error_reply.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "platform/base/changes_made.h"
#include "platform/base/log.h"
#include "services/admin/admin_action_log.h"

namespace vt::admin {

using namespace vt::services;
using namespace vt::core;

namespace {

bool isWriteMethod(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Written on every way out after admission, a screen's abnormal end included. A record that
// cannot be written after a change was made (rows or files the request changed) turns the
// answer into a failure that says so: the change stands, but an administrator's change must
// never pass unrecorded and unnoticed. A request that changed nothing (refused, failed, or
// nothing to do) keeps the screen's own answer; the lost record is in the process log.
class AccessRecord {
 public:
  AccessRecord(const http::Request& req, http::Response& res, const MemberContext& ctx)
      : req_(req), res_(res), ctx_(ctx), changesBefore_(changesMadeOnThisThread()) {}
  ~AccessRecord() {
    // structure-allow(method-test): the back office's gateway records every request that may change data
    if (!isWriteMethod(req_.method)) return;
    bool written = false;
    try {
      written = writeAdminAccessLog(ctx_, req_).has_value();
    } catch (const std::exception& e) {
      logLine(std::string("[admin_log] access record failed: ") + e.what());
    }
    if (written || changesMadeOnThisThread() == changesBefore_) return;
    http::Response failed;
    // The back office's scripts may ask by a form field alone: they read JSON all the same.
    if (adminIsAjax(req_)) failed.setHeader("Content-Type", "application/json; charset=utf-8");
    respondError(
        req_, failed,
        Error{"change made but its action-log record was lost", ErrorKind::Internal, {}, "admin_log_write_failed"});
    res_ = std::move(failed);
  }
  AccessRecord(const AccessRecord&) = delete;
  AccessRecord& operator=(const AccessRecord&) = delete;

 private:
  const http::Request& req_;
  http::Response& res_;
  const MemberContext& ctx_;
  const uint64_t changesBefore_;
};

bool methodAllowed(AdminMethodRule rule, std::string_view method) {
  switch (rule) {
    case AdminMethodRule::Any:
      return true;
    case AdminMethodRule::GetElse405:
    case AdminMethodRule::GetElseNotFound:
      return method == "GET";
    case AdminMethodRule::ReadElse405:
      return method == "GET" || method == "HEAD";
    case AdminMethodRule::GetPostElse405:
      return method == "GET" || method == "POST";
    case AdminMethodRule::ReadPostElse405:
      return method == "GET" || method == "HEAD" || method == "POST";
    case AdminMethodRule::PostElseNotFound:
      return method == "POST";
  }
  return false;
}

bool answersWith405(AdminMethodRule rule) {
  return rule == AdminMethodRule::GetElse405 || rule == AdminMethodRule::ReadElse405 ||
         rule == AdminMethodRule::GetPostElse405 || rule == AdminMethodRule::ReadPostElse405;
}

void guardedNotFound(http::Request& req, http::Response& res, const MemberContext& ctx) {
  AccessRecord record(req, res, ctx);
  renderNotFound(req, res);
}

// The methods the group answers; others get the router's 405. Each is named so that the
// site's method-bound catch-alls ("GET /{stem}") stay ordered against the group's paths.
constexpr std::string_view kGroupMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};

// Each path of the group is registered for every method it answers, behind the contract layer.
Status registerForGroupMethods(http::Router& router, const std::string& path, const RouteContract& contract,
                               MemberHandler screen) {
  auto handler = contractHandler(contract, std::move(screen));
  if (!handler) return std::unexpected(handler.error());
  for (std::string_view method : kGroupMethods) {
    if (auto st = router.handle(std::string(method) + " " + path, *handler, contract.bodyRule()); !st) return st;
  }
  return {};
}

}  // namespace

void serveAdminRoute(const AdminRoute& route, http::Request& req, http::Response& res, const MemberContext& ctx) {
  // structure-allow(method-test): the back office's group applies each screen's declared method rule
  if (!methodAllowed(route.method, req.method)) {
    if (answersWith405(route.method)) return res.error(405, "method");
    return renderNotFound(req, res);
  }
  // structure-allow(method-test): a screen declared with a POST screen of its own is handed its posts
  if (route.post && req.method == "POST") return route.post(req, res, ctx);
  route.screen(req, res, ctx);
}

Status registerAdminRoutes(http::Router& router, const std::vector<AdminRoute>& routes, const AccessReplies& refused) {
  const RouteContract contract = RouteContract::administrator(refused);
  for (const AdminRoute& route : routes) {
    MemberHandler handler = [route](http::Request& req, http::Response& res, const MemberContext& ctx) {
      AccessRecord record(req, res, ctx);
      serveAdminRoute(route, req, res, ctx);
    };
    const std::string path = route.path.empty() ? "/admin" : "/admin/" + route.path;
    // The slashed form: the subtree below the screen, or the trailing slash alone.
    const std::string slashed = path + (route.restIgnored ? "/" : "/{$}");
    if (auto st = registerForGroupMethods(router, path, contract, handler); !st) return st;
    if (auto st = registerForGroupMethods(router, slashed, contract, handler); !st) return st;
  }
  return registerForGroupMethods(router, "/admin/", contract, guardedNotFound);
}

}  // namespace vt::admin
