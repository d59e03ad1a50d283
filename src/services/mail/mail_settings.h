#pragma once
// What the mails read from the configuration: names, addresses, links and the send switches.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "platform/net/smtp_client.h"

namespace vt::services {

// app.name trimmed, or "Vantrel".
std::string mailSiteName(const core::Config& config);
// mail.alert_email trimmed, else admin.security_notify_email trimmed; may be blank.
std::string adminNotifyEmail(const core::Config& config);
// admin.site_url trimmed without trailing "/" followed by path; the bare path without a site URL.
std::string adminPageURL(const core::Config& config, std::string_view path);

// smtp_host and from_email are set (as stored, not trimmed).
bool smtpConfigured(const core::MailConfig& mail);
// Mail would really leave the process: switched on and configured.
bool mailSendingEnabled(const core::MailConfig& mail);

// Port, mode and whether to authenticate, from the mail settings.
struct SmtpRoute {
  int port = 465;
  net::SmtpMode mode = net::SmtpMode::ImplicitTLS;
  bool authenticate = true;
  bool operator==(const SmtpRoute&) const = default;
};
// 25 plain and 587 STARTTLS authenticate only with a user; everything else is 465 implicit TLS
// with AUTH always.
SmtpRoute smtpRouteFor(const core::MailConfig& mail);

// Local time as "YYYY-MM-DD HH:MM:SS".
std::string mailLocalTime(int64_t unixSeconds);

}  // namespace vt::services
