#include "helpdesk/user_tickets_page.h"

#include <algorithm>
#include <cctype>

#include "core/config/config_store.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/session/session_user.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "helpdesk/list_pager.h"
#include "helpdesk/ticket_store.h"
#include "helpdesk/ticket_values.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"

namespace vt {

namespace {

constexpr int64_t kPageSize = 10;

bool tableMissing(const std::string& error) {
  std::string lower = error;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("doesn't exist") != std::string::npos;
}

}  // namespace

void HandleUserTickets(http::Request& req, http::Response& res) {
  auto user = GetSessionUser(req);
  if (!user) return res.redirect(req, "/login?redirect=/user/tickets", 302);
  if (req.method != "GET") return res.error(405, "method");
  auto db = GetDB();
  if (!db) return res.error(500, "db");

  const http::Values& q = req.query();
  const std::string status(utf8::trimmedCopy(q.get("status")));
  const std::string category(utf8::trimmedCopy(q.get("category")));
  const TicketFilter filter = ticketFilterFrom(status, category);
  const int64_t total = countUserTickets(*db, user->ID, filter);
  const int64_t page = parsePageNumber(utf8::trimmedCopy(q.get("page")));
  std::map<std::string, std::string> kept;
  if (!status.empty()) kept["status"] = status;
  if (!category.empty()) kept["category"] = category;
  ListPager pager = buildListPager("/user/tickets", kept, page, total, kPageSize);
  if (pager.totalPages >= 1 && page > pager.totalPages) {
    return res.redirect(req, listPageURL("/user/tickets", kept, pager.totalPages), 302);
  }

  List rows;
  std::string tableTip;
  if (auto listed = listUserTickets(*db, user->ID, filter, page, kPageSize)) {
    rows = std::move(*listed);
  } else {
    auto config = GetConfig();
    if (config && config->app.debug) logf("[user tickets] %s", listed.error().message.c_str());
    if (tableMissing(listed.error().message)) tableTip = T("ticket_err_table_missing");
  }
  Map data{
      {"ActiveNav", "tickets"},
      {"Rows", std::move(rows)},
      {"Total", total},
      {"Page", page},
      {"PageSize", kPageSize},
      {"TotalPages", pager.totalPages},
      {"HasPrev", pager.totalPages >= 1 && page >= 2},
      {"HasNext", pager.totalPages >= 1 && page < pager.totalPages},
      {"URLPrev", pager.prevURL},
      {"URLNext", pager.nextURL},
      {"PageNav", std::move(pager.links)},
      {"FilterStatus", status},
      {"FilterCategory", category},
      {"UnreadCount", apiUserTicketUnreadCount(*db, user->ID)},
      {"TableMissingTip", tableTip},
  };
  renderHTML(res, "user/tickets.html", baseTemplateData(req, T("user_menu_tickets"), "user", std::move(data)));
}

}  // namespace vt
