#pragma once
// Support tickets (vt_tickets) and the messages of their conversation (vt_ticket_replies).
#include <cstdint>
#include <optional>
#include <string>

namespace vt::stores {

enum class TicketStatus : int { Pending = 1, Processing = 2, Resolved = 3, Closed = 4 };
enum class TicketPriority : int { Low = 1, Normal = 2, High = 3, Urgent = 4 };

struct TicketRecord {
  int64_t id = 0;
  std::string ticketNo;
  int64_t userID = 0;
  std::string category;
  std::string title;
  std::string content;
  TicketStatus status = TicketStatus::Pending;
  TicketPriority priority = TicketPriority::Normal;
  int64_t adminID = 0;  // the staff member who took it on; 0 for none
  int64_t lastReplyAt = 0;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
};

// A ticket as the lists show it: with its conversation's size and the replies of the other side
// (the staff's on the member's list, the member's on the desk) not read yet.
struct TicketListEntry {
  TicketRecord ticket;
  std::string ownerName;  // the desk's list only; empty for a deleted member
  std::string adminName;  // the desk's list only
  int64_t replyCount = 0;
  int64_t unreadReplies = 0;
};

// A ticket with its owner's user name, none when the member no longer exists.
struct OwnedTicket {
  TicketRecord ticket;
  std::optional<std::string> ownerName;
};

struct TicketReplyRecord {
  int64_t id = 0;
  int64_t userID = 0;
  std::string content;
  bool fromStaff = false;
  int64_t createdAt = 0;
  std::optional<std::string> authorName;  // none when the author no longer exists
};

// The list filters: a status of 1 to 4 and a category; 0 and empty for any.
struct TicketFilter {
  int64_t status = 0;
  std::string category;
};

}  // namespace vt::stores
