#pragma once
// Notices to the administrator about new tickets, ticket replies and source inquiries. Each is
// stored in the mail outbox (services/mail/mail_outbox.h); the caller never waits and is never
// told the outcome.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/route/route_context.h"

namespace vt::services {

struct TicketNotice {
  int64_t ticketID = 0;
  std::string ticketNo;
  std::string title;
  std::string categoryLabel;
  std::string userName;
  std::string priorityLabel;
  std::string priorityClass;  // "danger", "warning", "secondary", "info"
  std::string content;        // the opening message, or the reply's text
  int64_t createdAt = 0;      // Unix seconds
};

struct SourceInquiryNotice {
  int64_t inquiryID = 0;
  std::string contact;
  std::string description;
  std::string userName;  // empty for a guest
  int64_t createdAt = 0;
};

// Mail the administrator through the site's outbox (ctx.work()) when the request's configuration
// asks for the notice.
void NotifyAdminNewTicket(const core::RouteContext& ctx, const TicketNotice& notice);
void NotifyAdminTicketUserReply(const core::RouteContext& ctx, const TicketNotice& notice);
void NotifyAdminSourceInquiry(const core::RouteContext& ctx, const SourceInquiryNotice& notice);
// A staff reply mails nobody: users never receive mail.
void NotifyUserTicketStaffReply();

// kind "reply" for a user's reply, anything else for a new ticket.
std::string buildTicketNotifyHTML(std::string_view siteName, std::string_view kind, const TicketNotice& notice,
                                  std::string_view adminLink);
std::string buildSourceInquiryHTML(std::string_view siteName, const SourceInquiryNotice& notice,
                                   std::string_view adminLink);

}  // namespace vt::services
