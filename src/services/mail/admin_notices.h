#pragma once
// Notices to the administrator about new tickets, ticket replies and source inquiries. Each is
// queued for sending (services/mail/mail_queue.h); the caller never waits and is never told the
// outcome.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/config/config.h"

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

// Mail the administrator in the background under the request's configuration (none: no mail).
void NotifyAdminNewTicket(std::shared_ptr<const core::Config> config, TicketNotice notice);
void NotifyAdminTicketUserReply(std::shared_ptr<const core::Config> config, TicketNotice notice);
void NotifyAdminSourceInquiry(std::shared_ptr<const core::Config> config, SourceInquiryNotice notice);
// A staff reply mails nobody: users never receive mail.
void NotifyUserTicketStaffReply();

// kind "reply" for a user's reply, anything else for a new ticket.
std::string buildTicketNotifyHTML(std::string_view siteName, std::string_view kind, const TicketNotice& notice,
                                  std::string_view adminLink);
std::string buildSourceInquiryHTML(std::string_view siteName, const SourceInquiryNotice& notice,
                                   std::string_view adminLink);

}  // namespace vt::services
