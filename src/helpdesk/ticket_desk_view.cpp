/*
 * Turns the desk's ticket list into template values. ticketDeskData maps each stored row through
 * deskTicketRowValue, then adds the filters and the pager.
 */
#include "helpdesk/ticket_desk_view.h"

#include "core/view/view_values.h"
#include "helpdesk/ticket_values.h"
#include "helpdesk/ticket_views.h"

namespace vt::helpdesk {

using namespace vt::core;

namespace {

Value deskTicketRowValue(const stores::TicketListEntry& entry) {
  const stores::TicketRecord& t = entry.ticket;
  // Raw record fields sit beside display forms. has_new_reply is false on a closed ticket even
  // with unread replies.
  Map out{
      {"id", t.id},
      {"ticket_no", t.ticketNo},
      {"user_id", t.userID},
      {"user_name", nameOrDash(entry.ownerName)},
      {"title", t.title},
      {"content", t.content},
      {"admin_name", nameOrDash(entry.adminName)},
      {"reply_count", entry.replyCount},
      {"has_new_reply", ticketHasNewReply(t.status, entry.unreadReplies)},
      {"created_at", t.createdAt},
      {"created_at_str", ticketFormatTime(t.createdAt)},
      {"updated_at_str", ticketFormatTime(t.updatedAt)},
      {"last_reply_at_str", ticketFormatTime(t.lastReplyAt)},
  };
  // Overwrites by key, so it must follow the map's construction.
  addTicketLabels(out, t);
  return out;
}

}  // namespace

Map ticketDeskData(const TicketDeskView& view) {
  Map data{
      {"Active", "tickets"},
      {"Rows", listOf(view.rows, deskTicketRowValue)},
      {"Keyword", view.keyword},
      {"StatusFilter", view.statusFilter},
      {"CategoryFilter", view.categoryFilter},
  };
  // Adds the pager's entries to the same map, so its keys share one namespace with those above.
  putDeskPager(data, view.pager);
  return data;
}

}  // namespace vt::helpdesk
