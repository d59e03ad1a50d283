/*
 * Serves one page of the signed-in member's own items. The query's type and status become a row
 * filter, the rows it matches are counted, and the count decides whether the requested page
 * exists. That step comes before the row read because it may already have answered with a redirect
 * or an error. The rows, the filter links and the outcome flags from the query are then gathered
 * in one view, which is turned into template values and rendered in the user centre's frame.
 */
#include "usercenter/user_items_page.h"

#include "core/view/error_reply.h"
#include "core/view/list_pager.h"
#include "core/view/page_nav.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/utf8.h"
#include "services/permissions/group_permissions.h"
#include "stores/items/own_item_list.h"
#include "usercenter/user_items_page_view.h"
#include "usercenter/user_pages.h"

namespace vt::usercenter {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr std::string_view kItemsPath = "/user/items";

// Keeps the query text beside the parsed row filter, because the two can differ: type "9" stays in
// the text and in the links, while the row filter leaves the type unset.
struct ItemFilter {
  std::string type;    // trimmed query text
  std::string status;  // trimmed query text
  stores::OwnItemFilter rows;
};

// Only "1"/"2" filter the type and "1"/"2"/"3" the status; any other text lists everything.
ItemFilter readFilter(const http::Request& req, int64_t userID) {
  ItemFilter f;
  f.type = utf8::trimmedCopy(req.query().get("type"));
  f.status = utf8::trimmedCopy(req.query().get("status"));
  f.rows.userID = userID;
  // The comparisons admit one exact digit, so the conversion cannot meet text that is not a
  // number.
  if (f.type == "1" || f.type == "2") f.rows.itemType = std::stoll(f.type);
  if (f.status == "1" || f.status == "2" || f.status == "3") f.rows.status = std::stoll(f.status);
  return f;
}

// Holds the filters alone, so pager and filter links drop a page number and one-time markers such
// as ok=1.
http::Values filterValues(const ItemFilter& f) {
  http::Values values;
  if (!f.type.empty()) values.add("type", f.type);
  if (!f.status.empty()) values.add("status", f.status);
  return values;
}

// The filter choices as links that keep the other filter.
std::vector<FilterChoiceView> filterChoices(const ItemFilter& f, std::string_view key, std::string_view current,
                                            std::initializer_list<std::pair<const char*, const char*>> choices) {
  bool filtered = false;  // the current text is one of the choices: "all" is not active
  // The empty choice stands for "all" and is skipped here. With status "9" nothing matches,
  // filtered stays false and "all" is shown as active, in line with the unfiltered rows.
  for (const auto& choice : choices) filtered = filtered || (*choice.first && current == choice.first);
  std::vector<FilterChoiceView> out;
  for (const auto& [value, labelKey] : choices) {
    http::Values values = filterValues(f);
    // The old value goes first so that the link carries the key once: on type=1 and status=2, the
    // choice "2" for type yields type=2 and status=2.
    values.remove(key);
    if (*value) values.add(std::string(key), value);
    const bool active = *value ? current == value : !filtered;
    out.push_back({.value = value, .labelKey = labelKey, .url = pathWithQuery(kItemsPath, values), .active = active});
  }
  return out;
}

}  // namespace

void HandleUserItems(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser& user = ctx.user();
  Database& db = ctx.db();
  const ItemFilter filter = readFilter(req, user.ID);

  // The redirect to the last page copies the whole query and replaces the page, so filters and
  // outcome markers survive it.
  auto list = openUserListPage(req, res, stores::countOwnItems(db, filter.rows), [&](int64_t last) {
    http::Values values = req.query();
    values.set("page", std::to_string(last));
    return std::string(kItemsPath) + "?" + values.encode();
  });
  // The redirect or error reply is already in the response here, so nothing more may be written.
  if (!list) return;
  const auto [total, page] = *list;
  // Pages count from 1: at 10 rows a page, page 3 skips (3 - 1) * 10 = 20 rows. A count of zero
  // saves the second query.
  auto rows = total > 0 ? stores::ownItemsPage(db, filter.rows, kUserCenterPageSize, (page - 1) * kUserCenterPageSize)
                        : Result<std::vector<stores::OwnItemEntry>>();
  if (!rows) return respondError(req, res, rows.error());
  const http::Values& query = req.query();
  const UserItemsPageView view{
      .items = {.rows = std::move(*rows),
                .pager = userCenterPagination(kItemsPath, filterValues(filter), page, total, kUserCenterPageSize)},
      .filterType = filter.type,
      .filterStatus = filter.status,
      .typeFilters = filterChoices(filter, "type", filter.type,
                                   {{"", "user_items_type_all"}, {"1", "user_item_type_1"}, {"2", "user_item_type_2"}}),
      .statusFilters = filterChoices(filter, "status", filter.status,
                                     {{"", "user_items_status_all"},
                                      {"1", "user_item_status_1"},
                                      {"2", "user_item_status_2"},
                                      {"3", "user_item_status_3"}}),
      .saved = query.get("ok") == "1",
      .deleted = query.get("deleted") == "1",
      .deleteFailed = query.get("err") == "del",
      .canDeleteOwn = GroupHasPermission(db, user.GroupID, "item.delete_own"),
  };
  renderUserCenterPage(req, res, "user/items.html", "user_menu_my_items", userItemsPageData(view));
}

}  // namespace vt::usercenter
