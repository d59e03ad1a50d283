#include "admin/login_alert.h"

#include <ctime>

#include "core/config/config_store.h"
#include "core/web/request_helpers.h"

namespace vt {

AdminNotifyParams adminLoginAlertParams(const http::Request& req, const SessionUser& admin, int64_t now) {
  auto config = GetConfig();
  AdminNotifyParams p;
  p.Username = admin.Username;
  p.UserID = admin.ID;
  p.Email = admin.Email;
  p.IP = getClientIP(req, config && config->app.trustForwardedHost);
  p.LoginTime = now;
  p.UserAgent = req.header("User-Agent");
  p.Referer = req.header("Referer");
  p.AcceptLanguage = req.header("Accept-Language");
  return p;
}

void noteAdminBackOfficeVisit(http::Response&, const http::Request& req, const SessionUser& admin) {
  if (AdminLoginSecurityAlreadySentToday(admin.ID)) return;
  SendAdminLoginSecurityNotify(adminLoginAlertParams(req, admin, static_cast<int64_t>(std::time(nullptr))));
}

}  // namespace vt
