/*
 * Works out names, addresses, the SMTP route and time text for mail from the configuration,
 * trimming space around most values and keeping no state.
 */
#include "services/mail/mail_settings.h"

#include <ctime>

#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

std::string mailSiteName(const Config& config) {
  std::string_view name = utf8::trimSpace(config.app.name);
  return name.empty() ? "Vantrel" : std::string(name);
}

std::string adminNotifyEmail(const Config& config) {
  std::string_view to = utf8::trimSpace(config.mail.alertEmail);
  // The mail alert address wins; the admin one serves when it is blank, and the result is empty
  // when both are.
  if (to.empty()) to = utf8::trimSpace(config.admin.securityNotifyEmail);
  return std::string(to);
}

std::string adminPageURL(const Config& config, std::string_view path) {
  std::string_view base = utf8::trimSpace(config.admin.siteURL);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // Trailing slashes are cut but none is added, so path must bring its own: "host//" and "/a" give
  // "host/a".
  return std::string(base) + std::string(path);
}

bool smtpConfigured(const MailConfig& mail) { return !mail.smtpHost.empty() && !mail.fromEmail.empty(); }

bool mailSendingEnabled(const MailConfig& mail) { return mail.enable && smtpConfigured(mail); }

SmtpRoute smtpRouteFor(const MailConfig& mail) {
  bool hasUser = !utf8::trimSpace(mail.smtpUser).empty();
  if (mail.smtpPort == 25) return {25, SmtpMode::Plain, hasUser};
  if (mail.smtpPort == 587) return {587, SmtpMode::StartTLS, hasUser};
  // Any other port, such as 2525, also becomes 465, with the last field true even without a user.
  return {465, SmtpMode::ImplicitTLS, true};
}

std::string mailLocalTime(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  // tm counts years from 1900 and months from 0, so 124 and 0 print as 2024-01.
  return strf("%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
              local.tm_min, local.tm_sec);
}

}  // namespace vt::services
