/*
 * Decides from the request's context whether a signed-in user with Role 1 sent the request, and
 * writes the refusal itself otherwise. Both guards check context, user and role in that order. The
 * page guard answers in JSON or for a browser as adminIsAjax tells, and runs a warning and the
 * registered hook before it returns the user; the JSON guard does neither. The hook is
 * process-wide state behind a reader-writer lock.
 */
#include "services/admin/admin_guards.h"

#include <mutex>
#include <shared_mutex>

#include "core/session/request_context.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/base/value_printf.h"
#include "platform/http/escape.h"

namespace vt::services {

using namespace vt::core;

namespace {

constexpr std::string_view kForbidden = "无权访问后台";

struct HookState {
  std::shared_mutex lock;
  AdminSecurityNotifyHook hook;
};

HookState& hookState() {
  static HookState s;
  return s;
}

void runSecurityNotifyHook(http::Response& res, const http::Request& req, const SessionUser& user) {
  // The hook is copied under the shared lock and called after its release, so a slow hook does not
  // hold up SetAdminSecurityNotifyHook, and a hook may call that function without deadlock.
  AdminSecurityNotifyHook hook;
  {
    std::shared_lock lock(hookState().lock);
    hook = hookState().hook;
  }
  if (hook) hook(res, req, user);
}

// Only warns: an administrator whose name differs from the configured one still passes. No
// configuration or a blank configured name means there is nothing to compare.
void warnIfNotConfiguredAdmin(const Config* config, const SessionUser& user) {
  if (!config) return;
  const std::string& configured = config->admin.username;
  if (configured.empty() || configured == user.Username) return;
  logLine(printfValues("[admin] warn: user %q is role=1 but differs from config.admin.username=%q",
                       List{Value(user.Username), Value(configured)}, PrintfMismatch::PrintText));
}

// Path and query as sent, whatever form the request line used.
std::string requestURI(const http::Request& req) {
  std::string uri = req.rawPath.empty() ? std::string("/") : req.rawPath;
  if (!req.rawQuery.empty()) uri += "?" + req.rawQuery;
  return uri;
}

}  // namespace

void SetAdminSecurityNotifyHook(AdminSecurityNotifyHook hook) {
  std::unique_lock lock(hookState().lock);
  hookState().hook = std::move(hook);
}

bool adminIsAjax(const http::Request& req) {
  if (equalFoldAscii(utf8::trimmedCopy(req.header("X-Requested-With")), "XMLHttpRequest")) return true;
  return utf8::trimmedCopy(req.form().get("_ajax")) == "1";
}

std::optional<SessionUser> requireAdmin(http::Response& res, const http::Request& req) {
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return std::nullopt;
  const std::optional<SessionUser>& user = context->user();
  if (!user) {
    if (adminIsAjax(req)) {
      jsonPayloadUnauthorized(res, "未登录或会话已失效，请刷新页面后重新登录");
    } else {
      // The address is escaped as one value; otherwise an "&" in its own query would end the
      // redirect parameter early.
      res.redirect(req, "/login?redirect=" + http::queryEscape(requestURI(req)), 302);
    }
    return std::nullopt;
  }
  if (user->Role != 1) {
    if (adminIsAjax(req)) {
      jsonPayloadForbidden(res, kForbidden);
    } else {
      renderForbidden(res, req);
    }
    return std::nullopt;
  }
  // Reached only after the role check, so the hook may rely on getting an administrator. It runs
  // before the page is written and can still add to the response.
  warnIfNotConfiguredAdmin(context->config().get(), *user);
  runSecurityNotifyHook(res, req, *user);
  return user;
}

std::optional<SessionUser> requireAdminJSON(http::Response& res, const http::Request& req) {
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return std::nullopt;
  const std::optional<SessionUser>& user = context->user();
  if (!user) {
    writeJSON(res, 401, ErrorResponse{false, 401, "未登录"});
    return std::nullopt;
  }
  if (user->Role != 1) {
    writeJSON(res, 403, ErrorResponse{false, 403, std::string(kForbidden)});
    return std::nullopt;
  }
  return user;
}

}  // namespace vt::services
