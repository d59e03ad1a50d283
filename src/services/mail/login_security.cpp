/*
 * Turns an administrator's visit into a queued alert mail. SendAdminLoginSecurityNotify drives the
 * rest: it checks the recipient and mail settings, claims the day, derives browser, system and
 * network labels from the request, renders them as a table and hands the mail to the outbox.
 * Claims are kept in a map from user id to local date text, guarded by one mutex. The outbox
 * callback completes the cycle: a failed send erases the claim, a successful one leaves it
 * standing until the date changes.
 */
#include "services/mail/login_security.h"

#include <arpa/inet.h>

#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "core/config/config.h"
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/admin/day_bounds.h"
#include "services/mail/mail_layout.h"
#include "services/mail/mail_outbox.h"
#include "services/mail/mail_settings.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

namespace {

// Must be held for as long as the map from claimedDays(), or a reference into it, is in use.
std::mutex registerMu;
// Holds one date per administrator. A claim on a later day overwrites the old text, so the map
// grows with the number of administrators and not with the days.
std::map<int64_t, std::string>& claimedDays() {
  static std::map<int64_t, std::string> days;
  return days;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The name, then a space and the run of digits and dots that starts right after the marker.
std::string labelWithVersion(std::string_view ua, std::string_view name, std::string_view marker) {
  std::size_t at = ua.find(marker);
  if (at == std::string_view::npos) return std::string(name);
  std::size_t start = at + marker.size(), end = start;
  if (end >= ua.size() || ua[end] < '0' || ua[end] > '9') return std::string(name);
  while (end < ua.size() && ((ua[end] >= '0' && ua[end] <= '9') || ua[end] == '.')) ++end;
  return std::string(name) + " " + std::string(ua.substr(start, end - start));
}

std::string systemLabel(std::string_view ua) {
  // The numbered releases come before the plain "windows" test, which would match them too. The
  // text must already be in lower case.
  if (contains(ua, "windows nt 10")) return "Windows 10/11";
  if (contains(ua, "windows nt 6.3")) return "Windows 8.1";
  if (contains(ua, "windows nt 6.2")) return "Windows 8";
  if (contains(ua, "windows nt 6.1")) return "Windows 7";
  if (contains(ua, "windows")) return "Windows";
  if (contains(ua, "mac os x") || contains(ua, "macintosh")) return "macOS";
  if (contains(ua, "iphone") || contains(ua, "ipad")) return "iOS";
  // Android browsers usually name Linux as well, so this test has to come before the one for
  // "linux".
  if (contains(ua, "android")) return "Android";
  if (contains(ua, "linux")) return "Linux";
  return "未知";
}

std::string browserLabel(std::string_view ua) {
  if (contains(ua, "edg/")) return labelWithVersion(ua, "Microsoft Edge", "edg/");
  if (contains(ua, "chrome/") && !contains(ua, "chromium")) return labelWithVersion(ua, "Chrome", "chrome/");
  if (contains(ua, "firefox/")) return labelWithVersion(ua, "Firefox", "firefox/");
  if (contains(ua, "safari/") && !contains(ua, "chrome")) return labelWithVersion(ua, "Safari", "version/");
  return "未知";
}

bool privateIPv4(const unsigned char* a) {
  // The mask keeps the upper four bits of the second byte, which covers 172.16 to 172.31: 20 &
  // 0xF0 is 16 and matches, 32 & 0xF0 is 32 and does not.
  return a[0] == 127 || a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168);
}

std::string dashIfBlank(std::string_view text) {
  std::string_view t = utf8::trimSpace(text);
  return t.empty() ? "-" : std::string(t);
}

}  // namespace

std::string adminLoginSecurityToday() { return localDateText(std::time(nullptr)); }

// Only looks and records nothing, so two callers may both get false;
// tryClaimAdminLoginSecurityNotify decides who sends. The answer is true from the claim on, even
// while the mail still waits in the outbox.
bool AdminLoginSecurityAlreadySentToday(int64_t userID) {
  if (userID <= 0) return false;
  std::string today = adminLoginSecurityToday();
  std::lock_guard lock(registerMu);
  auto it = claimedDays().find(userID);
  return it != claimedDays().end() && it->second == today;
}

bool tryClaimAdminLoginSecurityNotify(int64_t userID) {
  if (userID <= 0) return true;
  std::string today = adminLoginSecurityToday();
  std::lock_guard lock(registerMu);
  // A new id gets an empty string here, which differs from today's date and so counts as
  // unclaimed. Comparing and writing under one lock lets just one of two simultaneous visits win.
  std::string& day = claimedDays()[userID];
  if (day == today) return false;
  day = today;
  return true;
}

void releaseAdminLoginSecurityNotify(int64_t userID) {
  if (userID <= 0) return;
  std::lock_guard lock(registerMu);
  claimedDays().erase(userID);
}

UserAgentLabels parseUserAgentForSecurity(std::string_view userAgent) {
  // The label functions search for lower-case markers, so the text is lowered once here for both.
  std::string ua = lowerAscii(userAgent);
  if (ua.empty()) return {"未知", "未知"};
  return {browserLabel(ua), systemLabel(ua)};
}

std::string networkLabelFromIP(std::string_view ip) {
  std::string text(utf8::trimSpace(ip));
  // inet_pton does not accept brackets, so "[::1]" has to become "::1" first.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  unsigned char v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) return privateIPv4(v4) ? "内网" : "公网";
  unsigned char v6[16];
  // Text that is neither an IPv4 nor an IPv6 address, the empty text included, ends up with the
  // public label.
  if (inet_pton(AF_INET6, text.c_str(), v6) != 1) return "公网";
  static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // Masking the lowest bit matches the first bytes 0xFC and 0xFD, the IPv6 unique local range
  // fc00::/7.
  if (std::memcmp(v6, kLoopback, 16) == 0 || (v6[0] & 0xFE) == 0xFC) return "内网";
  if (std::memcmp(v6, kMappedPrefix, 12) == 0 && privateIPv4(v6 + 12)) return "内网";
  return "公网";
}

std::string buildAdminLoginSecurityHTML(std::string_view siteName, const AdminNotifyParams& p, std::string_view browser,
                                        std::string_view system, std::string_view network) {
  std::string screen = p.ScreenWidth > 0 && p.ScreenHeight > 0 ? strf("%d × %d", p.ScreenWidth, p.ScreenHeight) : "-";
  // mailInfoTable inserts values as they are, so each one is escaped here; a new row must do the
  // same.
  std::string body = mailInfoTable({
      {"管理员", escapeHTML(p.Username)},
      {"访问时间", escapeHTML(mailLocalTime(p.LoginTime))},
      {"登录 IP", escapeHTML(p.IP)},
      {"网络", escapeHTML(network)},
      {"浏览器", escapeHTML(browser)},
      {"操作系统", escapeHTML(system)},
      {"Accept-Language", escapeHTML(dashIfBlank(p.AcceptLanguage))},
      {"Referer", escapeHTML(dashIfBlank(p.Referer))},
      {"屏幕尺寸", escapeHTML(screen)},
      {"时区", escapeHTML(dashIfBlank(p.Timezone))},
  });
  std::string_view userAgent = utf8::trimSpace(p.UserAgent);
  if (!userAgent.empty()) {
    // The text goes in unescaped because mailTextBlock escapes it; doing it here too would show
    // entities such as "&amp;" to the reader.
    body += mailTextBlock("User-Agent", userAgent, "margin-top:16px;font-size:13px;color:#64748b;font-weight:600;");
  }
  return mailLayout(siteName, "🔐 管理员登录后台", "系统检测到管理员访问后台，详情如下", body, "");
}

void SendAdminLoginSecurityNotify(MailOutbox& outbox, const Config* config, const AdminNotifyParams& params) {
  if (!config) return;
  bool debug = config->app.debug;
  std::string to(utf8::trimSpace(config->admin.securityNotifyEmail));
  if (to.empty()) {
    if (debug) logLine("[SecurityNotify] 未配置 security_notify_email，跳过管理员登录通知");
    return;
  }
  if (!mailSendingEnabled(config->mail)) {
    if (debug) logLine("[SecurityNotify] SMTP 未配置，跳过管理员登录通知");
    return;
  }
  // From here on the claim is held, and in this function only the outbox callback gives it back.
  // An early return added below would have to release it.
  if (!tryClaimAdminLoginSecurityNotify(params.UserID)) {
    if (debug) logf("[SecurityNotify] 管理员 %lld 今日已发送登录通知，跳过", static_cast<long long>(params.UserID));
    return;
  }
  UserAgentLabels labels = parseUserAgentForSecurity(params.UserAgent);
  std::string site = mailSiteName(*config);
  std::string subject = strf("【%s】管理员登录后台通知", site.c_str());
  std::string html =
      buildAdminLoginSecurityHTML(site, params, labels.browser, labels.system, networkLabelFromIP(params.IP));
  const int64_t userID = params.UserID;
  // The callback holds its own copies of the id, address and name, since params is only a
  // reference and may be gone when the outcome arrives. For that reason the address is copied into
  // the mail and not moved.
  outbox.queue({.to = to,
                .subject = std::move(subject),
                .html = std::move(html),
                .mailType = "admin_login_security",
                .relatedID = userID,
                .guardsAccount = true},
               [debug, userID, to, username = params.Username](const Status& sent) {
                 if (!sent) {
                   releaseAdminLoginSecurityNotify(userID);  // a later visit may try again today
                   if (debug) logf("[SecurityNotify] 发送失败: %s", sent.error().message.c_str());
                 } else if (debug) {
                   logf("[SecurityNotify] 管理员 %s 登录通知已发送至 %s", username.c_str(), to.c_str());
                 }
               });
}

}  // namespace vt::services
