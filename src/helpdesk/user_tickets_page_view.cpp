/*
 * Turns the ticket list view into the template's values, pager included.
 */
#include "helpdesk/user_tickets_page_view.h"

#include "core/i18n/translate.h"
#include "core/view/view_values.h"
#include "helpdesk/ticket_views.h"

namespace vt::helpdesk {

using namespace vt::core;

Map userTicketsPageData(const UserTicketsPageView& view) {
  // An unset count gives 0 plus the tip, while a real count of 0 leaves the tip empty.
  Map data{
      {"ActiveNav", "tickets"},
      {"Rows", listOf(view.rows, apiUserTicketFormatListRow)},
      {"FilterStatus", view.filterStatus},
      {"FilterCategory", view.filterCategory},
      {"UnreadCount", view.unreadCount.value_or(0)},
      {"TableMissingTip", view.unreadCount ? std::string() : T("ticket_err_table_missing")},
  };
  putUserCenterPager(data, view.pager);
  return data;
}

}  // namespace vt::helpdesk
