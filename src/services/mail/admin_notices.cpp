/*
 * Builds the administrator's notices as HTML and puts them in the outbox. Both ticket notices
 * share startTicketNotice and differ only by a kind string, while the inquiry notice follows the
 * same path with its own builder: find the recipient, build subject and body, queue. An empty
 * recipient ends the path before anything is built, so a notice that is switched off costs only a
 * few checks.
 */
#include "services/mail/admin_notices.h"

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/mail/mail_layout.h"
#include "services/mail/mail_outbox.h"
#include "services/mail/mail_settings.h"
#include "services/site_work/site_work.h"

namespace vt::services {

using namespace vt::core;

namespace {

// The administrator's address when mail, this notice and SMTP are set up; empty (nothing to send)
// otherwise.
std::string noticeRecipient(const Config* config, bool (*wanted)(const MailConfig&), const char* noSmtpLog) {
  // The predicate picks the setting of the one notice at hand. The checks run from the general
  // switch to SMTP last, so the debug line appears only when a notice is wanted and has an address
  // but no server.
  if (!config || !config->mail.enable || !wanted(config->mail)) return "";
  std::string to = adminNotifyEmail(*config);
  if (to.empty()) return "";
  if (!smtpConfigured(config->mail)) {
    if (config->app.debug) logLine(noSmtpLog);
    return "";
  }
  return to;
}

// The callback takes copies of the debug flag and the log text, not a reference to the
// configuration, because it may run after the request that queued the mail has ended.
void queueNotice(MailOutbox& outbox, const Config& config, OutgoingMail mail, std::string failedLog) {
  const bool debug = config.app.debug;
  outbox.queue(std::move(mail), [debug, failedLog = std::move(failedLog)](const Status& sent) {
    if (!sent && debug) logLine(failedLog + sent.error().message);
  });
}

// The kind "reply" selects the reply wording in both subject and body; any other value gives the
// new-ticket wording. The comparison is made here and again in buildTicketNotifyHTML, so a new
// kind has to be handled in both.
void startTicketNotice(const RouteContext& ctx, std::string_view kind, const TicketNotice& notice) {
  const Config* config = &ctx.config();
  std::string to = noticeRecipient(
      config, [](const MailConfig& mail) { return mail.notifyAdminOnTicket; }, "[Mail] SMTP 未配置，跳过工单通知");
  if (to.empty()) return;
  std::string site = mailSiteName(*config);
  std::string subject = kind == "reply" ? strf("【%s】工单有新回复 - %s", site.c_str(), notice.ticketNo.c_str())
                                        : strf("【%s】新工单 - %s", site.c_str(), notice.ticketNo.c_str());
  // Built before the call below moves the recipient and subject away; the notice itself is only
  // read, so the caller keeps it.
  std::string html = buildTicketNotifyHTML(site, kind, notice, adminPageURL(*config, "/admin/tickets"));
  queueNotice(ctx.work().mail(), *config,
              {.to = std::move(to),
               .subject = std::move(subject),
               .html = std::move(html),
               .mailType = "ticket",
               .relatedID = notice.ticketID},
              "[Mail] 工单通知发送失败: ");
}

}  // namespace

std::string buildTicketNotifyHTML(std::string_view siteName, std::string_view kind, const TicketNotice& n,
                                  std::string_view adminLink) {
  bool reply = kind == "reply";
  // The table cells take ready HTML, as the strong tag shows, so the ticket number, user, category
  // and title are escaped before they go in. A new text row needs the same.
  std::string body = mailInfoTable({
      {"工单号", "<strong style=\"color:#1e40af;\">" + escapeHTML(n.ticketNo) + "</strong>"},
      {"工单 ID", std::to_string(n.ticketID)},
      {"提交用户", escapeHTML(n.userName)},
      {"分类", escapeHTML(n.categoryLabel)},
      {"优先级", mailPriorityBadge(n.priorityLabel, n.priorityClass)},
      {"时间", escapeHTML(mailLocalTime(n.createdAt))},
      {"标题", escapeHTML(n.title)},
  });
  body += mailTextBlock(reply ? "回复内容" : "工单内容", n.content);
  body += mailActionButton("前往后台处理", adminLink);
  return mailLayout(siteName, reply ? "💬 工单有新回复" : "📋 新工单通知",
                    reply ? "用户回复了工单，请尽快跟进" : "请及时登录后台处理", body, "");
}

std::string buildSourceInquiryHTML(std::string_view siteName, const SourceInquiryNotice& n,
                                   std::string_view adminLink) {
  // Trimmed first, so a name of nothing but spaces is shown as a guest too.
  std::string_view submitter = utf8::trimSpace(n.userName);
  std::string body = mailInfoTable({
      {"意向 ID", std::to_string(n.inquiryID)},
      {"提交人", escapeHTML(submitter.empty() ? "游客" : submitter)},
      {"联系方式", escapeHTML(n.contact)},
      {"提交时间", escapeHTML(mailLocalTime(n.createdAt))},
  });
  body += mailTextBlock("需求描述", n.description);
  body += mailActionButton("查看求购意向", adminLink);
  return mailLayout(siteName, "🛒 新求购意向", "有用户提交了源码求购/订做需求", body, "");
}

void NotifyAdminNewTicket(const RouteContext& ctx, const TicketNotice& notice) {
  startTicketNotice(ctx, "new", notice);
}

void NotifyAdminTicketUserReply(const RouteContext& ctx, const TicketNotice& notice) {
  startTicketNotice(ctx, "reply", notice);
}

void NotifyAdminSourceInquiry(const RouteContext& ctx, const SourceInquiryNotice& notice) {
  const Config* config = &ctx.config();
  std::string to = noticeRecipient(
      config, [](const MailConfig& mail) { return mail.notifyAdminOnInquiry; }, "[Mail] SMTP 未配置，跳过求购意向通知");
  if (to.empty()) return;
  std::string site = mailSiteName(*config);
  std::string html = buildSourceInquiryHTML(site, notice, adminPageURL(*config, "/admin/source-inquiries"));
  // The inquiry's ID serves twice, in the subject and as the mail's related ID: inquiry 42 gives a
  // subject ending in "#42". The cast makes the argument match %lld on platforms where int64_t is
  // a plain long.
  queueNotice(ctx.work().mail(), *config,
              {.to = std::move(to),
               .subject = strf("【%s】新求购意向 #%lld", site.c_str(), static_cast<long long>(notice.inquiryID)),
               .html = std::move(html),
               .mailType = "source_inquiry",
               .relatedID = notice.inquiryID},
              "[Mail] 求购意向通知发送失败: ");
}

// Deliberately empty, and without parameters because no data of the reply is needed.
void NotifyUserTicketStaffReply() {}

}  // namespace vt::services
