#pragma once
// The security alert mailed when an administrator opens the back office, at most once per
// administrator and local day (claims live in memory and are forgotten at restart).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "services/mail/mail_outbox.h"

namespace vt::services {

struct AdminNotifyParams {
  std::string Username;
  int64_t UserID = 0;
  std::string Email;
  std::string IP;
  int64_t LoginTime = 0;  // Unix seconds
  std::string UserAgent;
  std::string Referer;
  std::string AcceptLanguage;
  int ScreenWidth = 0;
  int ScreenHeight = 0;
  int ColorDepth = 0;
  int DeviceMemory = 0;
  std::string ConnectionType;
  std::string ConnectionEff;
  int WindowWidth = 0;
  int WindowHeight = 0;
  double PixelRatio = 0;
  std::string Timezone;
  std::string Platform;
  std::string Language;
  bool CookiesEnabled = false;
  int HardwareConcurrency = 0;
};

// Checks the settings of the configuration given (none: nothing is sent), claims the day and
// stores the alert in the outbox (services/mail/mail_outbox.h); returns at once. Nothing is
// claimed while mail is switched off or unconfigured, so the day's alert is not spent on a mail
// that never leaves; a mail this process gives up (or cannot store) releases the claim.
void SendAdminLoginSecurityNotify(MailOutbox& outbox, const core::Config* config, const AdminNotifyParams& params);
bool AdminLoginSecurityAlreadySentToday(int64_t userID);

// Test-and-set of today for the id; ids of zero or less are always granted and never recorded.
bool tryClaimAdminLoginSecurityNotify(int64_t userID);
void releaseAdminLoginSecurityNotify(int64_t userID);
// Today's local date, YYYY-MM-DD.
std::string adminLoginSecurityToday();

struct UserAgentLabels {
  std::string browser;
  std::string system;
  bool operator==(const UserAgentLabels&) const = default;
};
UserAgentLabels parseUserAgentForSecurity(std::string_view userAgent);
// "内网" for loopback and private addresses (IPv4-mapped forms included), else "公网".
std::string networkLabelFromIP(std::string_view ip);

std::string buildAdminLoginSecurityHTML(std::string_view siteName, const AdminNotifyParams& params,
                                        std::string_view browser, std::string_view system, std::string_view network);

}  // namespace vt::services
