#include "admin/login_alert.h"

#include <boost/json.hpp>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/web/client_address.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/mail/mail_settings.h"
#include "services/site_work/site_work.h"

namespace vt::admin {

using namespace vt::services;
using namespace vt::core;

namespace {

namespace json = boost::json;

// An alert started and waiting for the browser's details, with the configuration and the site's
// work of the visit that started it: whichever request or timer completes it, it goes out under
// those.
struct PendingAlert {
  AdminNotifyParams params;
  std::shared_ptr<const Config> config;
  SiteWork* work;
  uint64_t serial;  // which start it is, so that only its own timer forgets it
};

// One waiting alert per administrator at most.
struct PendingAlerts {
  std::mutex lock;
  std::map<int64_t, PendingAlert> byAdmin;
  uint64_t started = 0;
};

PendingAlerts& pendingAlerts() {
  static PendingAlerts p;
  return p;
}

// Hands the waiting alert, if still there, to the mail service (which claims the day).
void sendPendingAlert(int64_t adminID, const std::function<void(AdminNotifyParams&)>& complete = {}) {
  std::optional<PendingAlert> alert;
  {
    std::lock_guard lock(pendingAlerts().lock);
    auto it = pendingAlerts().byAdmin.find(adminID);
    if (it == pendingAlerts().byAdmin.end()) return;
    alert = std::move(it->second);
    pendingAlerts().byAdmin.erase(it);
  }
  if (complete) complete(alert->params);
  SendAdminLoginSecurityNotify(alert->work->mail(), alert->config.get(), alert->params);
}

bool alertCanGoOut(const Config* config) {
  return config && !utf8::trimSpace(config->admin.securityNotifyEmail).empty() && mailSendingEnabled(config->mail);
}

// Member readers: a missing or null member leaves the field as it is.
bool readInt(const json::object& o, std::string_view key, int& out) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return true;
  if (v->is_int64() && v->as_int64() >= INT32_MIN && v->as_int64() <= INT32_MAX) {
    out = static_cast<int>(v->as_int64());
    return true;
  }
  if (v->is_uint64() && v->as_uint64() <= INT32_MAX) {
    out = static_cast<int>(v->as_uint64());
    return true;
  }
  return false;
}
bool readText(const json::object& o, std::string_view key, std::string& out) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = std::string(v->as_string());
  return true;
}
bool readNumber(const json::object& o, std::string_view key, double& out) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return true;
  if (!v->is_number()) return false;
  out = v->to_number<double>();
  return true;
}
bool readFlag(const json::object& o, std::string_view key, bool& out) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return true;
  if (!v->is_bool()) return false;
  out = v->as_bool();
  return true;
}

}  // namespace

AdminNotifyParams adminLoginAlertParams(const http::Request& req, const MemberContext& ctx, int64_t now) {
  const SessionUser& admin = ctx.user();
  AdminNotifyParams p;
  p.Username = admin.Username;
  p.UserID = admin.ID;
  p.Email = admin.Email;
  p.IP = getClientIP(req);
  p.LoginTime = now;
  p.UserAgent = req.header("User-Agent");
  p.Referer = req.header("Referer");
  p.AcceptLanguage = req.header("Accept-Language");
  return p;
}

bool readAdminVisitDetail(std::string_view body, AdminNotifyParams& params) {
  boost::system::error_code ec;
  json::value doc = json::parse(body, ec);
  if (ec || !doc.is_object()) return false;
  const json::object& o = doc.as_object();
  AdminNotifyParams p = params;  // applied only when every member reads
  const bool ok = readInt(o, "screenWidth", p.ScreenWidth) && readInt(o, "screenHeight", p.ScreenHeight) &&
                  readInt(o, "colorDepth", p.ColorDepth) && readInt(o, "deviceMemory", p.DeviceMemory) &&
                  readText(o, "connectionType", p.ConnectionType) &&
                  readText(o, "connectionEffectiveType", p.ConnectionEff) && readInt(o, "windowWidth", p.WindowWidth) &&
                  readInt(o, "windowHeight", p.WindowHeight) && readNumber(o, "pixelRatio", p.PixelRatio) &&
                  readText(o, "timezone", p.Timezone) && readText(o, "platform", p.Platform) &&
                  readText(o, "language", p.Language) && readFlag(o, "cookiesEnabled", p.CookiesEnabled) &&
                  readInt(o, "hardwareConcurrency", p.HardwareConcurrency);
  if (ok) params = std::move(p);
  return ok;
}

void noteAdminBackOfficeVisit(const http::Request& req, http::Response&, const MemberContext& ctx) {
  const SessionUser& admin = ctx.user();
  const std::shared_ptr<const Config>& config = ctx.configHandle();
  if (AdminLoginSecurityAlreadySentToday(admin.ID) || !alertCanGoOut(config.get())) return;
  SiteWork& work = ctx.work();
  const int64_t id = admin.ID;
  uint64_t serial = 0;
  {
    std::lock_guard lock(pendingAlerts().lock);
    serial = ++pendingAlerts().started;
    PendingAlert alert{adminLoginAlertParams(req, ctx, static_cast<int64_t>(std::time(nullptr))), config, &work,
                       serial};
    if (!pendingAlerts().byAdmin.emplace(id, std::move(alert)).second) return;
  }
  // Forgets the alert when its timer is dropped unrun (the site's work stopped, the timer's line
  // was full), so that a later visit may start it again.
  struct ForgetUnsent {
    int64_t id;
    uint64_t serial;
    ~ForgetUnsent() {
      std::lock_guard lock(pendingAlerts().lock);
      auto it = pendingAlerts().byAdmin.find(id);
      if (it != pendingAlerts().byAdmin.end() && it->second.serial == serial) pendingAlerts().byAdmin.erase(it);
    }
  };
  // A timer hands the alert to the background workers when the wait is over; no worker sleeps.
  work.background().runAfter(kAdminAlertDetailWait,
                             strf("[SecurityNotify] back-office visit alert for user %lld", static_cast<long long>(id)),
                             [id, forget = std::make_shared<ForgetUnsent>(id, serial)] { sendPendingAlert(id); });
}

void HandleAPIAdminVisitDetail(http::Request& req, http::Response& res, const MemberContext& ctx) {
  AdminNotifyParams detail;
  if (readAdminVisitDetail(req.body, detail)) {
    sendPendingAlert(ctx.user().ID, [&detail](AdminNotifyParams& p) {
      // The browser adds what only it can see; time, address and headers stay the server's.
      AdminNotifyParams merged = detail;
      merged.Username = p.Username;
      merged.UserID = p.UserID;
      merged.Email = p.Email;
      merged.IP = p.IP;
      merged.LoginTime = p.LoginTime;
      merged.UserAgent = p.UserAgent;
      merged.Referer = p.Referer;
      merged.AcceptLanguage = p.AcceptLanguage;
      p = std::move(merged);
    });
  }
  jsonPayload(res, true, {{"ok", true}});
}

}  // namespace vt::admin
