/*
 * Answers a member's request for their own tickets: reads the filters and page number from the
 * query, counts the matching tickets and unread staff replies, then lists one page of rows and
 * renders it. The counts come first because the pager built from them decides whether the
 * requested page exists.
 */
#include "helpdesk/user_tickets_page.h"

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "db/database.h"
#include "helpdesk/ticket_values.h"
#include "helpdesk/ticket_views.h"
#include "helpdesk/user_tickets_page_view.h"
#include "platform/base/utf8.h"
#include "stores/tickets/ticket_reads.h"

namespace vt::helpdesk {

using namespace vt::db;
using namespace vt::core;

void HandleUserTickets(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser& user = ctx.user();
  Database& db = ctx.db();

  const http::Values& q = req.query();
  const std::string status(utf8::trimmedCopy(q.get("status")));
  const std::string category(utf8::trimmedCopy(q.get("category")));
  const stores::TicketFilter filter = ticketFilterFrom(status, category);
  const int64_t page = parsePageNumber(utf8::trimmedCopy(q.get("page")));
  http::Values kept;
  if (!status.empty()) kept.add("status", status);
  if (!category.empty()) kept.add("category", category);

  // A support desk whose tables were never created shows a hint instead of the list.
  auto total = stores::countMemberTickets(db, user.ID, filter);
  // A failed ticket count hands its error to unread, so the one check below covers both queries,
  // and a value in unread implies one in total.
  auto unread = total ? stores::countMemberUnreadStaffReplies(db, user.ID) : std::unexpected(total.error());
  if (!unread && !isTableMissing(unread.error())) return respondError(req, res, unread.error());
  const int64_t count = unread ? *total : 0;
  UserCenterPager pager = userCenterPagination("/user/tickets", kept, page, count, kUserCenterPageSize);
  // A page past the end goes to the last one with its filters kept: page 9 of 3 redirects to page
  // 3.
  if (pager.totalPages >= 1 && page > pager.totalPages) {
    return res.redirect(req, userCenterPageURL("/user/tickets", kept, pager.totalPages), 302);
  }

  UserTicketsPageView view{.filterStatus = status, .filterCategory = category, .pager = std::move(pager)};
  // Without the tables, rows stay empty and unreadCount stays unset, which userTicketsPageData
  // turns into the tip.
  if (unread) {
    auto listed = stores::listMemberTickets(db, user.ID, filter, page, kUserCenterPageSize);
    if (!listed) return respondError(req, res, listed.error());
    view.rows = std::move(*listed);
    view.unreadCount = *unread;
  }
  renderHTML(req, res, "user/tickets.html",
             baseTemplateData(req, T("user_menu_tickets"), "user", userTicketsPageData(view)));
}

}  // namespace vt::helpdesk
