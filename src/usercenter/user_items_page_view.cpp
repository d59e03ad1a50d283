/*
 * Turns the finished item list view into the map its template reads. The shared list data is built
 * first, with each row converted by a function passed in, and the page's own filters and flags are
 * laid over it. Nothing is queried or decided here.
 */
#include "usercenter/user_items_page_view.h"

#include "core/view/view_values.h"
#include "services/records/item_values.h"
#include "usercenter/user_pages.h"

namespace vt::usercenter {

using namespace vt::core;

namespace {

Value filterChoiceValue(const FilterChoiceView& choice) {
  return Map{{"Value", choice.value}, {"LabelKey", choice.labelKey}, {"URL", choice.url}, {"Active", choice.active}};
}

// Starts from the item's shared heading values and adds what the owner's list shows besides, such
// as the reason for a rejection.
Value ownItemValue(const stores::OwnItemEntry& entry) {
  Map out = services::itemHeadingValues(entry.item);
  out.emplace("reject_reason", entry.rejectReason);
  out.emplace("created_human", entry.createdText);
  return out;
}

}  // namespace

Map userItemsPageData(const UserItemsPageView& view) {
  // This has to come first: the assignments below replace an entry of the same name.
  Map data = userListPageData(view.items, "items", ownItemValue);
  data.insert_or_assign("FilterType", view.filterType);
  data.insert_or_assign("FilterStatus", view.filterStatus);
  data.insert_or_assign("TypeFilters", listOf(view.typeFilters, filterChoiceValue));
  data.insert_or_assign("StatusFilters", listOf(view.statusFilters, filterChoiceValue));
  data.insert_or_assign("OkFlash", view.saved);
  data.insert_or_assign("DelFlash", view.deleted);
  data.insert_or_assign("DelErrFlash", view.deleteFailed);
  data.insert_or_assign("CanDeleteOwn", view.canDeleteOwn);
  return data;
}

}  // namespace vt::usercenter
