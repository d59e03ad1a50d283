/*
 * Turns one HTML mail into an SMTP conversation and records how it ended. SendMailHTML cleans the
 * subject, returns early when sending is off, passes the rest to deliverMailHTML, then writes both
 * logs from the one result. The delivery takes route, message and credentials from the settings
 * and fails before contacting the server when the message cannot be built.
 */
#include "services/mail/send_mail.h"

#include <ctime>

#include "platform/base/log.h"
#include "platform/net/smtp_client.h"
#include "services/mail/mail_log.h"
#include "services/mail/mail_message.h"
#include "services/mail/mail_settings.h"
#include "services/markdown/markdown.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

// Each break character becomes its own space, so CR LF turns into two and the length stays the
// same.
std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

Status deliverMailHTML(const CallContext& call, const MailConfig& mail, std::string_view to, std::string_view subject,
                       std::string_view html) {
  SmtpRoute route = smtpRouteFor(mail);
  auto message = buildMailMessage(MailMessage{
      .fromEmail = mail.fromEmail,
      .fromName = mail.fromName,
      .to = std::string(to),
      .subject = std::string(subject),
      .html = std::string(html),
      .date = std::time(nullptr),
  });
  if (!message) return std::unexpected(message.error());
  std::optional<SmtpAuth> auth;
  // Without authentication the optional stays empty, and the client gets no credentials at all
  // instead of blank ones.
  if (route.authenticate) auth = SmtpAuth{mail.smtpUser, mail.smtpPass};
  SmtpEnvelope envelope{mail.fromEmail, {std::string(to)}, std::move(*message)};
  if (route.mode == SmtpMode::ImplicitTLS) return sendMailTLS(mail.smtpHost, route.port, auth, envelope, call);
  return sendMailPlain(mail.smtpHost, route.port, auth, envelope, call);
}

Status SendMailHTML(const Result<CallContext>& call, const Config& config, std::string_view to,
                    std::string_view subject, std::string_view html, std::string_view mailType, int64_t relatedID) {
  std::string cleanSubject = SanitizeEmailSubject(subject);
  if (!mailSendingEnabled(config.mail)) return {};

  // A call that could not be had counts as a failed attempt, so its error reaches the mail log and
  // the caller like an SMTP failure.
  Status sent =
      call ? deliverMailHTML(*call, config.mail, to, cleanSubject, html) : Status(std::unexpected(call.error()));
  writeMailLog(MailLogEntry{
      .toEmail = std::string(to),
      .subject = cleanSubject,
      .body = std::string(html),
      .success = sent.has_value(),
      .error = sent ? "" : sent.error().message,
      .mailType = std::string(mailType),
      .relatedID = relatedID,
  });
  // The mail log above keeps address and type as given; only the process log needs them on one
  // line, so that one mail stays one entry.
  std::string shownTo = oneLine(to), shownType = oneLine(mailType);
  if (!sent) {
    logf("[Mail] 发送失败 to=%s type=%s related_id=%lld: %s", shownTo.c_str(), shownType.c_str(),
         static_cast<long long>(relatedID), sent.error().message.c_str());
  } else if (config.app.debug) {
    logf("[Mail] 发送成功 to=%s type=%s subject=%s", shownTo.c_str(), shownType.c_str(), cleanSubject.c_str());
  }
  return sent;
}

}  // namespace vt::services
