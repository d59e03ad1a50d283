#pragma once
// The member's item list as its handler builds it, and its template values.
#include <string>
#include <vector>

#include "core/view/list_pager.h"
#include "platform/base/value.h"
#include "stores/items/own_item_list.h"

namespace vt::usercenter {

// One choice of a list filter, a link that keeps the other filter.
struct FilterChoiceView {
  std::string value;  // empty: every row
  std::string labelKey;
  std::string url;
  bool active = false;
};

struct UserItemsPageView {
  core::UserCenterList<stores::OwnItemEntry> items;
  std::string filterType, filterStatus;
  std::vector<FilterChoiceView> typeFilters, statusFilters;
  bool saved = false;         // back from a save
  bool deleted = false;       // back from a deletion
  bool deleteFailed = false;  // back from a deletion that failed
  bool canDeleteOwn = false;
};

Map userItemsPageData(const UserItemsPageView& view);

}  // namespace vt::usercenter
